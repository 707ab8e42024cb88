#include "platform/crash_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/file_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

TEST(CrashReporterTest, CallsPresentEntryPointsInOrderAndSkipsMissingOnes) {
  fs::path folder = fs::temp_directory_path() / ("vt-faultward-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::copy_file(FAKE_FAULTWARD_PATH, folder / "libFaultward.so",
                fs::copy_options::overwrite_existing);
  std::string record = (folder / "calls.txt").string();
  setenv("FAULTWARD_RECORD", record.c_str(), 1);

  platform::CrashReporterBinding binding(folder.string());
  ASSERT_TRUE(binding.loaded());
  platform::CrashReporterSettings settings;
  settings.appId = "zorvane";
  settings.channel = std::string(100, 'c');  // too long: passed empty
  settings.dumpFolder = (folder / "ZVXDump/").string();
  settings.peerId = "0000000000000000";
  settings.reportPath = "/opt/x/Faultsend";
  settings.executablePath = "/opt/x/veltrano";
  settings.version = "1.1.0.28";
  binding.Install(settings);

  EXPECT_TRUE(fs::is_directory(folder / "ZVXDump"));
  EXPECT_EQ(Lines(platform::ReadWholeFile(record).value_or("")),
            (std::vector<std::string>{
                "SetBugReportRootDir " + settings.dumpFolder,
                "SetPeerID 0000000000000000",
                "EnableReportAutoRestartApp 0 0",
                "SetReportPath /opt/x/Faultsend",
                "SetAlwaysSendReport 1",
                "InitBugHandler zorvane /opt/x/veltrano 0  1.1.0.28",
            }));
  unsetenv("FAULTWARD_RECORD");
  fs::remove_all(folder);
}

TEST(CrashReporterTest, AFifoInPlaceOfTheLibraryIsNotOpened) {
  fs::path folder = fs::temp_directory_path() / ("vt-faultward-fifo-" + std::to_string(getpid()));
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo((folder / "libFaultward.so").c_str(), 0600), 0);
  // In a child that an alarm ends: loading the FIFO would wait for ever.
  pid_t child = fork();
  if (child == 0) {
    // If loading blocks, SIGALRM kills the child, WIFEXITED is false and the test fails instead of
    // hanging.
    alarm(10);
    platform::CrashReporterBinding binding(folder.string());
    // _exit skips the exit handlers inherited from the test process; the exit code alone carries
    // the result, 0 for not loaded.
    _exit(binding.loaded() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::remove_all(folder);
}

TEST(CrashReporterTest, AbsentLibraryLoadsNothingAndInstallIsHarmless) {
  platform::CrashReporterBinding binding("/nonexistent-folder");
  EXPECT_FALSE(binding.loaded());
  binding.Install(platform::CrashReporterSettings{});
}

}  // namespace
