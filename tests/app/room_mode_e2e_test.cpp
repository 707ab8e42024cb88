// The real program in room mode against the local course service: it enters the
// lesson named on its command line with the token from its environment, signals the
// course-list process, and ends itself with code 1 when the entrance is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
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
    xvfb_ = XvfbServer::Start(1024, 576, /*withWindowManager=*/true);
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

  std::unique_ptr<ChildProcess> StartRoom() {
    std::vector<std::string> env = service_->ServiceEnvironment();
    env.insert(env.end(),
               {"XDG_RUNTIME_DIR=" + temp_.Sub("run"), "XDG_CONFIG_HOME=" + temp_.Sub("config"),
                "XDG_CACHE_HOME=" + temp_.Sub("cache"), xvfb_->displayEnv(),
                "VELTRANO_FAKE_DEVICES=1", "VELTRANO_ROOM_TOKEN=" + token_});
    return ChildProcess::Start(
        {VELTRANO_BIN, "RoomID=1001", "CourseID=201", "Username=13800138000", "Nickname=王 老师"},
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

  bool EnteredLogged() {
    for (const auto& line : service_->LoggerLines()) {
      if (line.message == "enterroomsucc" && line.lessonId == "1001" && line.token == token_ &&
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

}  // namespace
