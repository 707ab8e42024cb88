#include "base/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_paths.h"
#include "base/service_config.h"
#include "platform/file_util.h"
#include "platform/ini_file.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own settings folder.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vt-settings-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    unsetenv("VELTRANO_SERVICE_URL");
    unsetenv("VELTRANO_WEB_URL");
    unsetenv("VELTRANO_DOWNLOAD_URL");
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string FileText() { return platform::ReadWholeFile(SettingsFilePath()).value_or(""); }

  std::string folder_;
};

TEST_F(SettingsTest, RoundTripAndDefaults) {
  EXPECT_EQ(ReadSetting("Device", "VedioID", "0"), "0");  // no file yet
  ASSERT_TRUE(WriteSetting("Device", "VedioID", "/dev/video2"));
  ASSERT_TRUE(WriteSetting("Device", "AudioID", "alsa_input.usb"));
  ASSERT_TRUE(WriteSetting("Login", "username", "13800138000"));
  ASSERT_TRUE(WriteSetting("Device", "VedioID", "/dev/video0"));  // replaced in place
  EXPECT_EQ(ReadSetting("Device", "VedioID", "0"), "/dev/video0");
  EXPECT_EQ(ReadSetting("device", "vedioid", "0"), "/dev/video0");  // names ignore case
  EXPECT_EQ(ReadSetting("Device", "AudioID", "0"), "alsa_input.usb");
  EXPECT_EQ(ReadSetting("Login", "username", ""), "13800138000");
  EXPECT_EQ(ReadSetting("Login", "password", "none"), "none");
  EXPECT_EQ(ReadSetting("Nowhere", "VedioID", "d"), "d");
  EXPECT_EQ(
      FileText(),
      "[Device]\nVedioID=/dev/video0\nAudioID=alsa_input.usb\n[Login]\nusername=13800138000\n");
}

// A number the teacher (or an administrator) wrote into the file by hand: what is not a
// whole number leaves the default, what lies outside the range is held to it.
TEST_F(SettingsTest, NumberSettingsTakeTheDefaultForWhatIsNoNumberAndHoldTheRange) {
  EXPECT_EQ(ReadNumberSetting("Publish", "ReconnectSeconds", 20, 0, 3600), 20);  // no file
  const std::pair<const char*, int> cases[] = {
      {"0", 0},
      {"5", 5},
      {" 7\t", 7},
      {"3600", 3600},
      {"3601", 3600},
      {"-3", 0},
      {"", 20},
      {"abc", 20},
      {"12abc", 20},
      {"1.5", 20},
      {"0x10", 20},
      {"+9", 9},
      {"- 4", 20},
      {"99999999999999999999", 3600},
      {"-99999999999999999999", 0},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(WriteSetting("Publish", "ReconnectSeconds", text));
    EXPECT_EQ(ReadNumberSetting("Publish", "ReconnectSeconds", 20, 0, 3600), expected)
        << "\"" << text << "\"";
  }
}

TEST_F(SettingsTest, ValuesAreCutAt1023Characters) {
  std::string ascii(1500, 'a');
  ASSERT_TRUE(WriteSetting("S", "k", ascii));
  EXPECT_EQ(ReadSetting("S", "k", ""), std::string(1023, 'a'));
  // Characters, not bytes: a multi-byte character is never split.
  std::string chinese;
  for (int i = 0; i < 1100; ++i)
    chinese += "课";
  ASSERT_TRUE(WriteSetting("S", "k", chinese));
  EXPECT_EQ(ReadSetting("S", "k", ""), chinese.substr(0, 1023 * 3));
}

TEST_F(SettingsTest, HostileValuesCannotCreateKeysOrSections) {
  const std::string hostile[] = {
      "x\n[Login]\npassword=stolen",
      "x\r\nAudioID=evil",
      "[Login]",
      "a=b=c",
      "x\n\n[Service]\nServiceUrl=http://evil",
  };
  for (const auto& value : hostile) {
    ASSERT_TRUE(WriteSetting("Device", "VedioID", value));
    EXPECT_EQ(ReadSetting("Login", "password", "none"), "none") << value;
    EXPECT_EQ(ReadSetting("Device", "AudioID", "none"), "none") << value;
    EXPECT_EQ(ReadSetting("Service", "ServiceUrl", "none"), "none") << value;
  }
  EXPECT_EQ(ReadSetting("Device", "VedioID", ""), "x  [Service] ServiceUrl=http://evil");
  EXPECT_TRUE(WriteSetting("Device", "VedioID", "a=b=c"));
  EXPECT_EQ(ReadSetting("Device", "VedioID", ""), "a=b=c");
  // Names that could not be read back as written are refused.
  EXPECT_FALSE(WriteSetting("Dev]ice", "k", "v"));
  EXPECT_FALSE(WriteSetting("Device", "k=x", "v"));
  EXPECT_FALSE(WriteSetting("Device", "k\nx", "v"));
  EXPECT_FALSE(WriteSetting("", "k", "v"));
}

TEST_F(SettingsTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 25;
  for (int writer = 0; writer < kWriters; ++writer) {
    if (fork() == 0) {
      for (int i = 0; i < kKeysEach; ++i) {
        std::string key = "w" + std::to_string(writer) + "k" + std::to_string(i);
        if (!WriteSetting("Race", key, std::string(200, static_cast<char>('a' + writer))))
          _exit(1);
      }
      _exit(0);
    }
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kKeysEach; ++i) {
      std::string key = "w" + std::to_string(writer) + "k" + std::to_string(i);
      EXPECT_EQ(ReadSetting("Race", key, ""), std::string(200, static_cast<char>('a' + writer)))
          << key;
    }
  }
  // No temporary file is left behind: the settings file and its lock are all there is.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(ProfileFolder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ConfigManager.ini", "ConfigManager.ini.lock"}));
}

// Runs `body` in a child process that a 10-second alarm ends, so a call that blocks
// fails the test instead of hanging it. True when the child exited with 0.
bool RunsToZeroInTime(const std::function<bool()>& body) {
  pid_t child = fork();
  if (child == 0) {
    alarm(10);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(SettingsTest, ASettingsFileThatIsNoRegularFileReadsAsMissingWithoutBlocking) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to a FIFO",
       [this](const std::string& path) {
         ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
         ASSERT_EQ(symlink((folder_ + "/fifo").c_str(), path.c_str()), 0);
       }},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_ + "/fifo");
    fs::remove_all(SettingsFilePath());
    c.make(SettingsFilePath());
    EXPECT_TRUE(RunsToZeroInTime([] {
      return ReadSetting("Login", "username", "none") == "none" &&
             LoadServiceConfig().serviceUrl == kDefaultServiceUrl;
    }));
  }
  // A login then leaves a regular settings file where the FIFO was.
  fs::remove_all(SettingsFilePath());
  ASSERT_EQ(mkfifo(SettingsFilePath().c_str(), 0600), 0);
  EXPECT_TRUE(RunsToZeroInTime([] {
    return WriteSetting("Login", "username", "13800138000") &&
           ReadSetting("Login", "username", "") == "13800138000";
  }));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(SettingsFilePath())));
}

// A settings file that cannot be read, or a profile folder that cannot take a new
// version (mounted read-only, or full: a one-page tmpfs), fails the write and keeps the
// file byte for byte; what can be read is still read. Tests run as root, for whom
// permission bits stop nothing: the unreadable file is tried from a child that has
// given up root, the folders are mounts (skipped where mounting is not allowed).
TEST_F(SettingsTest, AWriteThatCannotBeMadeFailsAndKeepsTheFileAsItWas) {
  const std::string profile = ProfileFolder();
  const std::string kept = "[Device]\nVedioID=/dev/video0\n[Login]\nusername=13800138000\n";
  struct Case {
    const char* what;
    // Applies the fault; false when this machine cannot make it.
    std::function<bool()> apply;
    std::function<void()> lift;
    bool readable;
  };
  const Case cases[] = {
      {"an unreadable file",
       [&] {
         chmod(folder_.c_str(), 0777);
         chmod(profile.c_str(), 0777);
         return chmod(SettingsFilePath().c_str(), 0) == 0;
       },
       [&] { chmod(SettingsFilePath().c_str(), 0600); }, false},
      {"a read-only folder",
       [&] {
         return mount(profile.c_str(), profile.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, profile.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                      nullptr) == 0;
       },
       [&] { umount2(profile.c_str(), MNT_DETACH); }, true},
      {"a full folder",
       [&] {
         if (mount("tmpfs", profile.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0777") !=
             0)
           return false;
         // The old file takes the one page there is.
         return platform::WriteFileAtomically(SettingsFilePath(), kept);
       },
       [&] {
         // The full folder's file as it was, before the mount goes.
         EXPECT_EQ(FileText(), kept);
         umount2(profile.c_str(), MNT_DETACH);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(SettingsFilePath());
    ASSERT_TRUE(platform::WriteFileAtomically(SettingsFilePath(), kept));
    if (!c.apply()) {
      std::printf("skipped %s: %s\n", c.what, std::strerror(errno));
      c.lift();
      continue;
    }
    const bool readable = c.readable;
    EXPECT_TRUE(RunsToZeroInTime([readable] {
      if (geteuid() == 0 && !readable &&
          (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
        return false;
      return !WriteSetting("Login", "username", "13900139000") &&
             !WriteSetting("Device", "AudioID", std::string(1023, 'a')) &&
             ReadSetting("Login", "username", "none") == (readable ? "13800138000" : "none");
    }));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(profile))
      names.push_back(entry.path().filename().string());
    c.lift();
    EXPECT_EQ(FileText(), kept);
    // No half-written temporary file is left beside it.
    for (const std::string& name : names)
      EXPECT_TRUE(name == "ConfigManager.ini" || name == "ConfigManager.ini.lock") << name;
  }
}

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return -1;
}

// Writes `bytes` bytes of 'a' after `head` without holding them in memory.
void WriteLongFile(const std::string& path, const std::string& head, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  const std::string chunk(1 << 20, 'a');
  for (std::size_t left = bytes; left > 0; left -= std::min(left, chunk.size()))
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
}

// A settings file larger than any the program writes (a 100 MB line, say) is not read:
// every setting keeps its default at once and without the memory, and no write replaces
// it. A file at the limit is still read, and a write that would take it past the limit
// is refused.
TEST_F(SettingsTest, ASettingsFileLargerThanTheLimitReadsAsMissingAndIsNeverReplaced) {
  const std::string head = "[Login]\nusername=13800138000\n[Device]\nVedioID=/dev/video2\nx=";
  struct Case {
    const char* what;
    std::size_t bytes;  // of the whole file
    bool read;
  };
  const Case cases[] = {
      {"a file at the limit", platform::kMaxProfileFileBytes, true},
      {"a file one byte past it", platform::kMaxProfileFileBytes + 1, false},
      {"a 100 MB line", 100u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(SettingsFilePath());
    WriteLongFile(SettingsFilePath(), head, c.bytes - head.size() - 1);
    std::ofstream(SettingsFilePath(), std::ios::app) << "\n";
    ASSERT_EQ(fs::file_size(SettingsFilePath()), c.bytes);
    const std::string before = FileText();

    const long peakBefore = PeakMemoryKb();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(ReadSetting("Login", "username", "none"), c.read ? "13800138000" : "none");
      EXPECT_EQ(ReadSetting("Device", "VedioID", "0"), c.read ? "/dev/video2" : "0");
      EXPECT_EQ(LoadServiceConfig().serviceUrl, kDefaultServiceUrl);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long grewKb = PeakMemoryKb() - peakBefore;
    std::printf("%s: 30 reads took %.3f s, the peak memory grew by %ld KiB\n", c.what, seconds,
                grewKb);
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(grewKb, 4096);

    EXPECT_EQ(WriteSetting("Login", "username", "13900139000"), c.read);
    if (!c.read) {
      EXPECT_EQ(FileText(), before);
    }
  }

  // Near the limit: a short value still fits, a long one would pass it and is refused.
  fs::remove_all(SettingsFilePath());
  WriteLongFile(SettingsFilePath(), head, platform::kMaxProfileFileBytes - 600 - head.size());
  std::ofstream(SettingsFilePath(), std::ios::app) << "\n";
  ASSERT_TRUE(WriteSetting("Login", "username", std::string(500, '1')));
  const std::string kept = FileText();
  EXPECT_FALSE(WriteSetting("Device", "AudioID", std::string(1000, 'b')));
  EXPECT_EQ(FileText(), kept);
  EXPECT_EQ(ReadSetting("Login", "username", ""), std::string(500, '1'));
}

// What was parsed is used only while the file is the same: a file replaced by another
// process, or changed in place, is read again at once, however quickly the changes
// follow each other and though every version has the same size.
TEST_F(SettingsTest, AFileChangedByAnotherProcessIsReadAgainAtOnce) {
  const std::string path = SettingsFilePath();
  fs::create_directories(ProfileFolder());
  for (int round = 0; round < 200; ++round) {
    const std::string value = std::to_string(1000 + round);
    // Mostly rewritten in place, which takes microseconds: many versions of one size
    // share a tick of the file clock.
    if (round % 10 == 0) {
      ASSERT_TRUE(platform::WriteFileAtomically(path, "[Login]\nusername=" + value + "\n"));
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << "[Login]\nusername=" << value << "\n";
    }
    ASSERT_EQ(ReadSetting("Login", "username", ""), value);
  }
  // An old file is parsed once and then answered from what was parsed; it is still read
  // again when it changes.
  ASSERT_TRUE(platform::WriteFileAtomically(path, "[Login]\nusername=13800138000\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ReadSetting("Login", "username", ""), "13800138000");
  EXPECT_EQ(ReadSetting("login", "USERNAME", ""), "13800138000");
  ASSERT_TRUE(platform::WriteFileAtomically(path, "[Login]\nusername=13900139000\n"));
  EXPECT_EQ(ReadSetting("Login", "username", ""), "13900139000");
  fs::remove(path);
  EXPECT_EQ(ReadSetting("Login", "username", "none"), "none");
}

TEST_F(SettingsTest, ASettingsFileThatIsALinkStaysALinkAndItsTargetTakesTheWrites) {
  struct Case {
    const char* what;
    std::string link;  // what ConfigManager.ini points to
    std::string hop;   // when not empty: a second link on the way, pointing to this
    bool targetExists;
  };
  const std::string dotfiles = folder_ + "/dotfiles";
  const Case cases[] = {
      {"a relative link", "../dotfiles/veltrano.ini", "", true},
      {"an absolute link", dotfiles + "/veltrano.ini", "", true},
      {"a link to a link", dotfiles + "/current.ini", "veltrano.ini", true},
      {"a link to a file not yet there", "../dotfiles/veltrano.ini", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dotfiles);
    fs::remove_all(SettingsFilePath());
    ASSERT_TRUE(fs::create_directory(dotfiles));
    const std::string target = dotfiles + "/veltrano.ini";
    if (c.targetExists) {
      std::ofstream(target) << "; kept in my dotfiles\n[Device]\nVedioID=/dev/video1\n";
    }
    if (!c.hop.empty()) {
      ASSERT_EQ(symlink(c.hop.c_str(), (dotfiles + "/current.ini").c_str()), 0);
    }
    ASSERT_EQ(symlink(c.link.c_str(), SettingsFilePath().c_str()), 0);

    EXPECT_EQ(ReadSetting("Device", "VedioID", "0"), c.targetExists ? "/dev/video1" : "0");
    ASSERT_TRUE(WriteSetting("Login", "username", "13800138000"));
    ASSERT_TRUE(WriteSetting("Device", "AudioID", "alsa_input.usb"));

    EXPECT_TRUE(fs::is_symlink(SettingsFilePath()));
    EXPECT_EQ(fs::read_symlink(SettingsFilePath()).string(), c.link);
    EXPECT_EQ(ReadSetting("Login", "username", ""), "13800138000");
    EXPECT_EQ(platform::ReadWholeFile(target).value_or(""),
              std::string(c.targetExists ? "; kept in my dotfiles\n[Device]\nVedioID=/dev/video1\n"
                                         : "") +
                  (c.targetExists ? "AudioID=alsa_input.usb\n[Login]\nusername=13800138000\n"
                                  : "[Login]\nusername=13800138000\n[Device]\n"
                                    "AudioID=alsa_input.usb\n"));
    // The new version was made beside the target: nothing else appeared there.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dotfiles))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        c.hop.empty() ? std::vector<std::string>{"veltrano.ini"}
                      : std::vector<std::string>{"current.ini", "veltrano.ini"};
    EXPECT_EQ(names, expected);
  }
  // A loop of links is never written through (nor replaced).
  fs::remove_all(SettingsFilePath());
  ASSERT_EQ(symlink("ConfigManager.ini", SettingsFilePath().c_str()), 0);
  EXPECT_FALSE(WriteSetting("Login", "username", "x"));
  EXPECT_TRUE(fs::is_symlink(SettingsFilePath()));
}

TEST_F(SettingsTest, ProtectedPasswordRoundTripAndLegacyClearValue) {
  std::string stored = ProtectSecret("123456");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("123456"), std::string::npos);
  EXPECT_NE(ProtectSecret("123456"), stored);  // a fresh nonce every time
  ASSERT_TRUE(WriteSetting("Login", "password", stored));
  EXPECT_EQ(UnprotectSecret(ReadSetting("Login", "password", "")), "123456");
  EXPECT_EQ(UnprotectSecret("oldclear"), "oldclear");  // written by an earlier version
  // The key is private to the user.
  auto mode = fs::status(ProfileFolder() + "/secret.key").permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  // A tampered blob opens to nothing rather than to garbage.
  std::string tampered = stored;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(UnprotectSecret(tampered), "");
}

TEST_F(SettingsTest, ServiceConfigurationFromFileAndEnvironment) {
  ServiceConfig defaults = LoadServiceConfig();
  EXPECT_EQ(defaults.serviceUrl, kDefaultServiceUrl);
  EXPECT_EQ(defaults.webUrl, kDefaultServiceUrl);
  EXPECT_EQ(defaults.initialToken, "7d2b9e41a6c3f05812e4b7d9a0c6f3e5");
  WriteSetting("Service", "ServiceUrl", "https://svc.example/");
  WriteSetting("Service", "WebUrl", "https://web.example");
  WriteSetting("Service", "InitialToken", "00112233445566778899aabbccddeeff");
  setenv("VELTRANO_DOWNLOAD_URL", "http://127.0.0.1:9/", 1);
  ServiceConfig configured = LoadServiceConfig();
  EXPECT_EQ(configured.serviceUrl, "https://svc.example");
  EXPECT_EQ(configured.webUrl, "https://web.example");
  EXPECT_EQ(configured.downloadUrl, "http://127.0.0.1:9");
  EXPECT_EQ(configured.initialToken, "00112233445566778899aabbccddeeff");
  setenv("VELTRANO_SERVICE_URL", "http://127.0.0.1:5000", 1);
  EXPECT_EQ(LoadServiceConfig().serviceUrl, "http://127.0.0.1:5000");
  // A host configured without a scheme has always meant http (the transport fetches
  // only addresses that name theirs).
  setenv("VELTRANO_SERVICE_URL", "127.0.0.1:5001/", 1);
  WriteSetting("Service", "WebUrl", "web.example:81");
  configured = LoadServiceConfig();
  EXPECT_EQ(configured.serviceUrl, "http://127.0.0.1:5001");
  EXPECT_EQ(configured.webUrl, "http://web.example:81");
}

}  // namespace
