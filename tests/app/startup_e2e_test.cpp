// The real program started as separate processes: one instance per mode, the
// fallback runtime folder, the crash-reporter binding and SIGPIPE ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_util.h"
#include "support/child_process.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kCourseListLock[] = "Veltrano-{43BF4342-1845-40BF-A5AC-FFF5FC142E25}.lock";
constexpr char kRoomLock[] = "Veltrano-{43BF4342-1845-40BF-A5AC-FFF5FC142E24}.lock";

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime_ = temp_.Sub("run");
    mkdir(runtime_.c_str(), 0700);
    // Course-list mode opens its window on this display.
    xvfb_ = XvfbServer::Start(1024, 768);
    ASSERT_TRUE(xvfb_);
    env_ = {"XDG_RUNTIME_DIR=" + runtime_, "XDG_CONFIG_HOME=" + temp_.Sub("config"),
            "XDG_CACHE_HOME=" + temp_.Sub("cache"), "TMPDIR=" + temp_.path(), xvfb_->displayEnv()};
  }

  std::unique_ptr<ChildProcess> StartVeltrano(std::vector<std::string> arguments,
                                              std::vector<std::string> extraEnv = {},
                                              std::string binary = VELTRANO_BIN) {
    arguments.insert(arguments.begin(), binary);
    auto env = env_;
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return ChildProcess::Start(arguments, env);
  }

  // True once some process holds the lock (a try-lock of ours fails).
  static bool Held(const std::string& path) {
    if (!fs::exists(path))
      return false;
    platform::FileLock probe(path, platform::FileLock::Wait::kTry);
    return !probe.locked();
  }

  // How long a second process of a held mode may take to give up. The first process
  // never ends in these tests, so a second one that waited for its lock, or went on to
  // open windows of its own, would never exit: the bound only has to tell that hang
  // from a start-up, which takes seconds in a sanitizer build on a busy machine.
  static constexpr auto kGivesUpWithin = 30s;

  TempDir temp_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::string runtime_;
  std::vector<std::string> env_;
};

struct ModeCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* lockName;
};

class SingleInstanceTest : public StartupTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(SingleInstanceTest, SecondProcessOfTheSameModeExitsZeroAtOnce) {
  auto first = StartVeltrano(GetParam().arguments);
  ASSERT_TRUE(first);
  std::string lock = runtime_ + "/" + GetParam().lockName;
  ASSERT_TRUE(WaitUntil([&] { return Held(lock); }, 5s));

  auto second = StartVeltrano(GetParam().arguments);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->WaitFor(kGivesUpWithin), 0);
  EXPECT_TRUE(first->Running());
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         SingleInstanceTest,
                         testing::Values(ModeCase{"CourseList", {}, kCourseListLock},
                                         ModeCase{"Room", {"RoomID=1", "Nickname=A B"}, kRoomLock},
                                         ModeCase{"RoomWithoutKnownKeys", {"x"}, kRoomLock}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StartupTest, TheTwoModesRunSideBySide) {
  auto courseList = StartVeltrano({});
  auto room = StartVeltrano({"RoomID=1"});
  ASSERT_TRUE(WaitUntil([&] { return Held(runtime_ + "/" + kCourseListLock); }, 5s));
  ASSERT_TRUE(WaitUntil([&] { return Held(runtime_ + "/" + kRoomLock); }, 5s));
  EXPECT_TRUE(courseList->Running());
  EXPECT_TRUE(room->Running());
}

TEST_F(StartupTest, WithoutXdgRuntimeDirThePrivateFallbackFolderHoldsTheLock) {
  auto first = StartVeltrano({}, {"-XDG_RUNTIME_DIR"});
  std::string folder = temp_.Sub("veltrano-" + std::to_string(geteuid()));
  ASSERT_TRUE(WaitUntil([&] { return Held(folder + "/" + kCourseListLock); }, 5s));
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto second = StartVeltrano({}, {"-XDG_RUNTIME_DIR"});
  EXPECT_EQ(second->WaitFor(kGivesUpWithin), 0);
}

TEST_F(StartupTest, CrashReporterBesideTheExecutableIsCalledAndSigpipeIsIgnored) {
  std::string bin = temp_.Sub("bin");
  fs::create_directories(bin);
  fs::copy_file(VELTRANO_BIN, bin + "/veltrano");
  fs::copy_file(FAKE_FAULTWARD_PATH, bin + "/libFaultward.so");
  std::string record = temp_.Sub("calls.txt");
  auto room = StartVeltrano({"RoomID=1"}, {"FAULTWARD_RECORD=" + record}, bin + "/veltrano");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(record).find("InitBugHandler") != std::string::npos; }, 5s));
  std::string calls = ReadFile(record);
  EXPECT_NE(calls.find("SetBugReportRootDir " + temp_.path() + "/ZVXDump/"), std::string::npos);
  EXPECT_NE(calls.find("SetReportPath " + bin + "/Faultsend"), std::string::npos);
  EXPECT_NE(calls.find("InitBugHandler zorvane " + bin + "/veltrano 0 000000 1.1.0.28"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(temp_.Sub("ZVXDump")));

  // SigIgn in /proc/PID/status is a hexadecimal mask; SIGPIPE (13) is bit 12.
  std::ifstream status("/proc/" + std::to_string(room->pid()) + "/status");
  std::string line;
  unsigned long long ignored = 0;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0)
      ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1)));
}

TEST_F(StartupTest, StartsNormallyWithoutCrashReporter) {
  auto courseList = StartVeltrano({});
  ASSERT_TRUE(WaitUntil([&] { return Held(runtime_ + "/" + kCourseListLock); }, 5s));
  EXPECT_TRUE(courseList->Running());
}

}  // namespace
