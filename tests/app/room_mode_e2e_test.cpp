// The real program in room mode against the local course service: it enters the
// lesson named on its command line with the token from its environment, signals the
// course-list process, and ends itself with code 1 when the entrance is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/process/enter_room_notify.h"
#include "support/child_process.h"
#include "support/course_service.h"
#include "support/rtmp_server.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

class RoomModeTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"config", "cache", "run"})
      mkdir(temp_.Sub(folder).c_str(), 0700);
    // The watch below and the room process share the runtime folder.
    setenv("XDG_RUNTIME_DIR", temp_.Sub("run").c_str(), 1);
    xvfb_ = XvfbServer::Start(1280, 800, /*withWindowManager=*/true);
    ASSERT_TRUE(xvfb_);
    rtmp_ = RtmpServer::Start();
    ASSERT_TRUE(rtmp_);
    service_ = CourseServiceFixture::Start(rtmp_->baseUrl());
    ASSERT_TRUE(service_);
    token_ = service_->LoginToken();
    ASSERT_FALSE(token_.empty());
    watch_ = platform::EnterRoomNotifyWatch::Create();
    ASSERT_TRUE(watch_);
  }

  std::unique_ptr<ChildProcess> StartRoom(const std::string& lesson = "1001") {
    std::vector<std::string> env = service_->ServiceEnvironment();
    env.insert(env.end(),
               {"XDG_RUNTIME_DIR=" + temp_.Sub("run"), "XDG_CONFIG_HOME=" + temp_.Sub("config"),
                "XDG_CACHE_HOME=" + temp_.Sub("cache"), xvfb_->displayEnv(),
                "VELTRANO_FAKE_DEVICES=1", "VELTRANO_ROOM_TOKEN=" + token_});
    return ChildProcess::Start({VELTRANO_BIN, "RoomID=" + lesson, "CourseID=201",
                                "Username=13800138000", "Nickname=王 老师"},
                               env, temp_.Sub("room.log"));
  }

  // Runs xdotool on the test's display; its output, or nullopt when it failed.
  std::optional<std::string> Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    auto tool = ChildProcess::Start(arguments, {xvfb_->displayEnv()}, temp_.Sub("xdotool.out"));
    if (!tool || tool->WaitFor(10s) != 0)
      return std::nullopt;
    return ReadFile(temp_.Sub("xdotool.out"));
  }

  bool EnteredLogged(const std::string& lesson = "1001") { return Logged("enterroomsucc", lesson); }
  bool Logged(const std::string& message, const std::string& lesson) {
    for (const auto& line : service_->LoggerLines()) {
      if (line.message == message && line.lessonId == lesson && line.token == token_ &&
          line.username == "13800138000")
        return true;
    }
    return false;
  }

  TempDir temp_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<CourseServiceFixture> service_;
  std::unique_ptr<platform::EnterRoomNotifyWatch> watch_;
  std::string token_;
};

TEST_F(RoomModeTest, EntersTheLessonWithTheTokenFromItsEnvironmentAndSignalsTheCourseList) {
  auto room = StartRoom();
  ASSERT_TRUE(room);
  int signals = 0;
  ASSERT_TRUE(WaitUntil([&] { return (signals += watch_->TakeSignals()) > 0; }, 15s))
      << ReadFile(temp_.Sub("room.log"));
  EXPECT_EQ(signals, 1);
  EXPECT_TRUE(WaitUntil([&] { return EnteredLogged(); }, 10s));
  EXPECT_TRUE(room->Running());
  // The token never appears on the command line.
  std::string commandLine = ReadFile("/proc/" + std::to_string(room->pid()) + "/cmdline");
  EXPECT_EQ(commandLine.find(token_), std::string::npos);
}

TEST_F(RoomModeTest, RefusedEntranceShowsTheBoxThenEndsTheProcessWithCodeOne) {
  ASSERT_TRUE(service_->SetScenario("entrance", "code", "7", 1, "本节课尚未开放"));
  auto room = StartRoom();
  ASSERT_TRUE(room);
  // The room window and, over it, the program's message box (480 pixels wide; both carry
  // the program's name) come up; the teacher closes the box.
  std::string box;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::istringstream windows(
            Xdotool({"search", "--onlyvisible", "--name", "朗星台直播工具"}).value_or(""));
        for (std::string window; std::getline(windows, window);) {
          std::string geometry = Xdotool({"getwindowgeometry", "--shell", window}).value_or("");
          if (geometry.find("WIDTH=480\n") != std::string::npos) {
            box = window;
            return true;
          }
        }
        return false;
      },
      20s))
      << ReadFile(temp_.Sub("room.log"));
  EXPECT_EQ(watch_->TakeSignals(), 1);  // signalled before the box
  EXPECT_TRUE(room->Running());         // waits for the teacher
  ASSERT_TRUE(Xdotool({"windowactivate", "--sync", box, "key", "--clearmodifiers", "alt+F4"}));
  EXPECT_EQ(room->WaitFor(20s), 1) << ReadFile(temp_.Sub("room.log"));
}

// Every file below `folder` with its content.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file())
      files[entry.path().string()] = ReadFile(entry.path().string());
  return files;
}

// Live processes of the process group `group`.
int GroupMembers(pid_t group) {
  int members = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string stat = ReadFile(entry.path().string() + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    members += pgrp == group && state != "Z";
  }
  return members;
}

// The X server ends mid-class: the room process ends on its own within seconds with a
// line on standard error that says why, leaves no process behind and the settings as
// they were, and what was published until then decodes.
TEST_F(RoomModeTest, XServerGoneMidClassEndsTheProcessWithAClearLine) {
  // The teacher's settings, as the course list left them.
  mkdir(temp_.Sub("config/veltrano").c_str(), 0700);
  {
    std::ofstream ini(temp_.Sub("config/veltrano/ConfigManager.ini"), std::ios::binary);
    ini << "[Login]\r\nusername=13800138000\r\n[Device]\r\nVedioID=test:camera\r\n";
  }
  auto room = StartRoom("1004");
  ASSERT_TRUE(room);
  ASSERT_TRUE(WaitUntil([&] { return EnteredLogged("1004"); }, 20s))
      << ReadFile(temp_.Sub("room.log"));
  // "上课" at (641, 651) of the room window, once the window manager has placed it.
  std::string previous;
  for (int settled = 0, rounds = 0; settled < 3 && rounds < 100; ++rounds) {
    std::string now = Xdotool({"search", "--onlyvisible", "--name", "^朗星台直播工具$",
                               "getwindowgeometry", "--shell", "%1"})
                          .value_or("");
    settled = (!now.empty() && now == previous) ? settled + 1 : 0;
    previous = now;
    if (settled < 3)
      WaitUntil([] { return false; }, 100ms);
  }
  ASSERT_TRUE(Xdotool({"search", "--onlyvisible", "--name", "^朗星台直播工具$", "windowactivate",
                       "--sync", "%1", "mousemove", "--window", "%1", "641", "651", "click", "1"}));
  ASSERT_TRUE(WaitUntil([&] { return Logged("beginclasssucc", "1004"); }, 20s))
      << ReadFile(temp_.Sub("room.log"));
  const std::string recording = rtmp_->RecordingPath("lesson-1004");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(recording).size() > 30000; }, 30s)) << rtmp_->Logs();
  const auto settings = Files(temp_.Sub("config"));
  ASSERT_FALSE(settings.empty());

  ASSERT_EQ(kill(xvfb_->serverPid(), SIGKILL), 0);
  const auto killedAt = std::chrono::steady_clock::now();
  const std::optional<int> code = room->WaitFor(15s);
  ASSERT_TRUE(code) << "the room process runs on without its X server";
  std::printf("the room process ended %.2f s after the X server, code %d\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count(),
              *code);
  EXPECT_NE(*code, 0);
  const std::string log = ReadFile(temp_.Sub("room.log"));
  EXPECT_NE(log.find("veltrano: the connection to the X server was lost (display :"),
            std::string::npos)
      << log;
  EXPECT_TRUE(WaitUntil([&] { return GroupMembers(room->pid()) == 0; }, 10s));
  EXPECT_EQ(Files(temp_.Sub("config")), settings);
  TempDir probe;
  auto decode = ChildProcess::Start({"ffmpeg", "-v", "error", "-i", recording, "-f", "null", "-"},
                                    {}, probe.Sub("decode.txt"));
  ASSERT_TRUE(decode);
  EXPECT_EQ(decode->WaitFor(30s), 0) << ReadFile(probe.Sub("decode.txt"));
}

}  // namespace
