// Room entry with a real child process: the arguments arrive whole, the token only
// through the environment, every "EnterRoomNotify" signal becomes one
// "OnEnterRoomFinish", the end of the process "OnExitRoomFinish".
#include "service/enter_room_proxy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/room_command_line.h"
#include "platform/process/enter_room_notify.h"
#include "service/loop_util.h"
#include "service/user_manager.h"
#include "support/child_process.h"

namespace {

using service_test::RunUntil;

// Runs the room-entry proxy against a probe program that stands beside the test binary, found
// through /proc/self/exe. The fixture steers the probe through environment variables, so a test
// has to set them before it calls EnterRoom. Events reach ProxyListener while WaitEvents runs the
// message loop; the test then reads what the probe wrote to its file. The last two tests use the
// notify signal directly, without a process.
std::string ProbeProgram() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "room_process_probe")
      .string();
}

// A newline at the end of the text adds no empty entry, so back() is the last line the probe
// wrote.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

// Keeps the events as text in the order they arrive. A failed start also ends in OnExitRoomFinish,
// so LastStartFailed is asked during the callback to tell the two apart.
class ProxyListener : public DefaultEnterRoomProxyEventHandler {
 public:
  void OnEnterRoomFinish(EnterRoomProxy*) override { events.push_back("enter"); }
  void OnExitRoomFinish(EnterRoomProxy* proxy) override {
    events.push_back(proxy->LastStartFailed() ? "exit (not started)" : "exit");
    busyAtExit = proxy->IsBusy();
  }
  std::vector<std::string> events;
  // Starts as true, so a test that expects false fails when the exit event never came.
  bool busyAtExit = true;
};

class EnterRoomProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("VT_PROBE_OUT", folder_.Sub("probe.txt").c_str(), 1);
    // The environment belongs to the whole test process, so values left by an earlier test would
    // make this probe wait or signal.
    unsetenv("VT_PROBE_RELEASE");
    unsetenv("VT_PROBE_SIGNALS");
    user_ =
        std::make_unique<UserManager>(service_test::SetupFor("http://127.0.0.1:9", folder_.path()));
    user_->SetAccount("13800138000");
    user_->SetToken("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    // The blank, the "=" and the Chinese characters would break if the arguments were split or
    // re-encoded on the way.
    user_->SetMemberName("Room One=王 老师");
  }
  void TearDown() override {
    unsetenv("VT_PROBE_OUT");
    unsetenv("VT_PROBE_RELEASE");
    unsetenv("VT_PROBE_SIGNALS");
  }
  bool WaitEvents(const ProxyListener& listener, std::size_t count) {
    // Accepts more events than asked for, since several may arrive before the condition is looked
    // at again.
    return RunUntil(loop_, [&] { return listener.events.size() >= count; });
  }

  TempDir runtime_;
  TempDir folder_;
  platform::MessageLoop loop_;
  std::unique_ptr<UserManager> user_;
};

TEST_F(EnterRoomProxyTest, TheRoomProcessGetsItsArgumentsWholeAndTheTokenOnlyInItsEnvironment) {
  setenv("VT_PROBE_SIGNALS", "2", 1);
  EnterRoomProxy proxy(*user_, ProbeProgram());
  ProxyListener listener;
  proxy.AddHandler("UICourseMain", &listener);
  ASSERT_TRUE(proxy.EnterRoom("1001", "1001201"));
  EXPECT_TRUE(proxy.IsBusy());
  // Two signals and the end of the process make three events.
  ASSERT_TRUE(WaitEvents(listener, 3));
  EXPECT_EQ(listener.events, (std::vector<std::string>{"enter", "enter", "exit"}));
  // The proxy is already free while the exit event is handled, not just after it.
  EXPECT_FALSE(listener.busyAtExit);
  EXPECT_FALSE(proxy.IsBusy());

  auto lines = Lines(ReadFile(folder_.Sub("probe.txt")));
  ASSERT_FALSE(lines.empty());
  // The probe writes its arguments first and the token last. Once that line is removed, the rest
  // can be compared with the argument list as a whole.
  EXPECT_EQ(lines.back(), "token=0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  lines.pop_back();
  RoomLaunch expected{"1001", "1001201", "13800138000", "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                      "Room One=王 老师"};
  EXPECT_EQ(lines, BuildRoomArguments(expected));
  // A process's arguments show up in process listings, so the token must not be part of one, not
  // even inside a longer argument.
  for (const std::string& argument : lines)
    EXPECT_EQ(argument.find("0f1e2d3c4b5a69788796a5b4c3d2e1f0"), std::string::npos) << argument;
  // The other direction: parsing the received arguments gives back the values that went in, with
  // the token handed over separately.
  RoomLaunch parsed = ParseRoomCommandLine(lines, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(parsed.nickname, "Room One=王 老师");
  EXPECT_EQ(parsed.roomId, "1001");
  EXPECT_EQ(parsed.courseId, "1001201");
}

TEST_F(EnterRoomProxyTest, TheRoomProcessInheritsNoDescriptorOfTheCourseListProcess) {
  // A descriptor opened without close-on-exec, like a lock file some library holds.
  int fd = open(folder_.path().c_str(), O_RDONLY);
  // Descriptors 0 to 2 are the standard streams, which a child normally has open, so only a higher
  // number can show that nothing was inherited. This also catches a failed open.
  ASSERT_GE(fd, 3);
  setenv("VT_PROBE_CHECK_FD", std::to_string(fd).c_str(), 1);
  EnterRoomProxy proxy(*user_, ProbeProgram());
  ProxyListener listener;
  proxy.AddHandler("UICourseMain", &listener);
  ASSERT_TRUE(proxy.EnterRoom("1001", "1001201"));
  // No signals were asked for, so the first event is the end of the process and the probe's file
  // is complete.
  ASSERT_TRUE(WaitEvents(listener, 1));
  // TearDown does not clear this variable, so the test does it.
  unsetenv("VT_PROBE_CHECK_FD");
  close(fd);
  auto lines = Lines(ReadFile(folder_.Sub("probe.txt")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "fd " + std::to_string(fd) + " closed");
}

TEST_F(EnterRoomProxyTest, ASecondEntryWhileTheRoomRunsIsRefusedAndTheNextOneWorks) {
  const std::string release = folder_.Sub("release");
  // The probe keeps running until this file exists, which lets the test decide when the room ends.
  setenv("VT_PROBE_RELEASE", release.c_str(), 1);
  setenv("VT_PROBE_SIGNALS", "1", 1);
  EnterRoomProxy proxy(*user_, ProbeProgram());
  ProxyListener listener;
  proxy.AddHandler("UICourseMain", &listener);
  ASSERT_TRUE(proxy.EnterRoom("1001", "1001201"));
  ASSERT_TRUE(WaitEvents(listener, 1));
  EXPECT_EQ(listener.events, std::vector<std::string>{"enter"});
  EXPECT_FALSE(proxy.EnterRoom("1002", "1002202"));
  std::ofstream(release).put('x');
  ASSERT_TRUE(WaitEvents(listener, 2));
  EXPECT_EQ(listener.events.back(), "exit");

  // The second probe gets its environment when it starts, so clearing these now makes it end at
  // once without a signal.
  unsetenv("VT_PROBE_RELEASE");
  unsetenv("VT_PROBE_SIGNALS");
  ASSERT_TRUE(proxy.EnterRoom("1002", "1002202"));
  ASSERT_TRUE(WaitEvents(listener, 3));
  // A room process that ends before it signals gives only the end.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"enter", "exit", "exit"}));
  // The file describes the latest run, so the accepted second entry is the one found here.
  EXPECT_EQ(Lines(ReadFile(folder_.Sub("probe.txt")))[0], "RoomID=1002");
}

TEST_F(EnterRoomProxyTest, ARoomProcessThatCannotStartIsReportedAndFreesTheProxy) {
  EnterRoomProxy proxy(*user_, folder_.Sub("no-such-program"));
  ProxyListener listener;
  proxy.AddHandler("UICourseMain", &listener);
  // EnterRoom still returns true for a program that does not exist; the failure arrives later as
  // an event.
  ASSERT_TRUE(proxy.EnterRoom("1001", "1001201"));
  ASSERT_TRUE(WaitEvents(listener, 1));
  EXPECT_EQ(listener.events, std::vector<std::string>{"exit (not started)"});
  EXPECT_FALSE(proxy.IsBusy());
  EXPECT_TRUE(proxy.LastStartFailed());
}

TEST_F(EnterRoomProxyTest, TheProxyGoesAwayWhileTheRoomRunsWithoutWaitingForIt) {
  const std::string release = folder_.Sub("release");
  setenv("VT_PROBE_RELEASE", release.c_str(), 1);
  {
    EnterRoomProxy proxy(*user_, ProbeProgram());
    ASSERT_TRUE(proxy.EnterRoom("1001", "1001201"));
    // Waits for the probe's output, so the room process is certainly running when the proxy is
    // destroyed.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder_.Sub("probe.txt")); },
                          std::chrono::seconds(10)));
  }  // returns although the room process still runs
  std::ofstream(release).put('x');
  // The probe removes the release file when it sees it, so its disappearance proves that the
  // process outlived the proxy.
  EXPECT_TRUE(
      WaitUntil([&] { return !std::filesystem::exists(release); }, std::chrono::seconds(10)));
}

TEST(EnterRoomNotifyTest, SignalsNeedAWatcherAndAreCountedOneByOne) {
  TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_FALSE(platform::SignalEnterRoomNotify());  // nobody watches
  {
    auto watch = platform::EnterRoomNotifyWatch::Create();
    ASSERT_TRUE(watch);
    // TakeSignals returns the signals since the last call and starts again at zero, as the 2 and
    // then 0 below show.
    EXPECT_EQ(watch->TakeSignals(), 0);
    EXPECT_TRUE(platform::SignalEnterRoomNotify());
    EXPECT_TRUE(platform::SignalEnterRoomNotify());
    EXPECT_EQ(watch->TakeSignals(), 2);
    EXPECT_EQ(watch->TakeSignals(), 0);
    // Left untaken on purpose: the next watcher must not find it.
    EXPECT_TRUE(platform::SignalEnterRoomNotify());
  }
  // A new watcher starts not signalled, and the event is gone with its watcher.
  EXPECT_FALSE(platform::SignalEnterRoomNotify());
  auto again = platform::EnterRoomNotifyWatch::Create();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->TakeSignals(), 0);
}

TEST(EnterRoomNotifyTest, AFileThatIsNotTheUsersFifoIsNeverSignalled) {
  TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  auto path = platform::EnterRoomNotifyPath();
  ASSERT_TRUE(path);
  { std::ofstream(*path) << "planted"; }
  // The block above has already closed the file, so its text is on disk. The signal must fail and
  // leave that text as it was.
  EXPECT_FALSE(platform::SignalEnterRoomNotify());
  EXPECT_EQ(ReadFile(*path), "planted");
  // The watcher replaces it with its own FIFO.
  auto watch = platform::EnterRoomNotifyWatch::Create();
  ASSERT_TRUE(watch);
  EXPECT_TRUE(platform::SignalEnterRoomNotify());
  EXPECT_EQ(watch->TakeSignals(), 1);
}

}  // namespace
