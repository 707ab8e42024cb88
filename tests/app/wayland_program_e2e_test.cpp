// The program in a Wayland session, as a native Wayland client of GTK with no X server:
// the demo account signs in with real input (mutter's remote-desktop interface puts the
// pointer and key events into the compositor's seat, as a person's arrive), the course
// list shows, the lesson in progress opens the room, a desktop class publishes the
// monitor (through the screen-cast portal, the monitor remembered by a restore token),
// and stopping it brings the course list back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/course_service.h"
#include "support/rtmp_server.h"
#include "support/wayland_session.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Colours of the program's windows: the login window's background, the title bar of
// the login window and the course list, the room window's class-mode tabs.
constexpr char kLoginBackground[] = "f6f6f6";
constexpr char kTitleBar[] = "334259";
constexpr char kRoomTabs[] = "ffffff";

unsigned Ramp(int x, int y) {
  const unsigned r = static_cast<unsigned>(40 + x * 180 / kWidth);
  const unsigned g = static_cast<unsigned>(30 + y * 190 / kHeight);
  return r << 16 | g << 8 | 0x80;
}

class WaylandProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WritePpm(dir_.Sub("desktop.ppm"), kWidth, kHeight, Ramp));
    session_ = WaylandSession::Start(dir_.Sub("desktop.ppm"), kWidth, kHeight);
    ASSERT_TRUE(session_);
    rtmp_ = RtmpServer::Start();
    ASSERT_TRUE(rtmp_);
    courses_ = CourseServiceFixture::Start(rtmp_->baseUrl());
    ASSERT_TRUE(courses_);
    config_ = session_->UserFolder("config/veltrano");
    ASSERT_FALSE(config_.empty());
    // The monitor chosen in an earlier class: no chooser.
    const std::string token = session_->SeedRestoreToken();
    ASSERT_FALSE(token.empty()) << session_->Logs();
    std::ofstream(config_ + "/ConfigManager.ini") << "[Capture]\nScreenCastToken=" << token << "\n";
    ASSERT_TRUE(session_->GiveToUser(config_ + "/ConfigManager.ini"));
  }

  void TearDown() override { program_.reset(); }

  void StartProgram() {
    std::vector<std::string> env = courses_->ServiceEnvironment();
    env.push_back("XDG_CONFIG_HOME=" + std::filesystem::path(config_).parent_path().string());
    env.push_back("XDG_CACHE_HOME=" + session_->UserFolder("cache"));
    env.push_back("VELTRANO_FAKE_DEVICES=1");
    program_ =
        ChildProcess::Start(session_->AsUser({VELTRANO_BIN}, env), {}, dir_.Sub("program.log"));
    ASSERT_TRUE(program_);
  }

  // Real input (and waits for what the monitor shows), by wayland-input.py.
  bool Input(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"/usr/bin/python3", VT_WAYLAND_INPUT});
    auto driver = ChildProcess::Start(session_->AsUser(steps), {}, dir_.Sub("input.log"));
    return driver && driver->WaitFor(std::chrono::seconds(90)) == 0;
  }

  // What went wrong, for a failed step: the driver's and the program's output, and the
  // monitor's picture at that moment.
  std::string Why() {
    const std::string shot = session_->UserFolder("shots") + "/failed.ppm";
    Input({"save", shot});
    return ReadFile(dir_.Sub("input.log")) + "\n" + ReadFile(dir_.Sub("program.log")) +
           "\nthe monitor: " + shot;
  }

  bool Logged(const std::string& message) {
    for (const auto& line : courses_->LoggerLines())
      if (line.message == message && line.lessonId == "1004")
        return true;
    return false;
  }

  int Requests(const std::string& path) {
    int count = 0;
    for (const auto& request : courses_->Requests())
      count += request.target.rfind(path, 0) == 0;
    return count;
  }

  TempDir dir_;
  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<CourseServiceFixture> courses_;
  std::string config_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(WaylandProgramTest, SignInEnterTheLessonAndGiveADesktopClass) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // The login window (1020 × 680) shows wherever the compositor placed it: its left
  // edge is the first title-bar pixel of row 10, and it starts at the monitor's top.
  ASSERT_TRUE(Input({"wait",
                     "600",
                     "100",
                     kLoginBackground,
                     "30",
                     "origin",
                     kTitleBar,
                     "10",
                     "click",
                     "511",
                     "283",
                     "type",
                     CourseServiceFixture::kDemoAccount,
                     "click",
                     "511",
                     "369",
                     "type",
                     CourseServiceFixture::kDemoPassword,
                     "key",
                     "Return"}))
      << Why();
  ASSERT_TRUE(WaitUntil([&] { return Requests("/course/list") > 0; }, std::chrono::seconds(20)))
      << Why();
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "wait", "500", "50", kTitleBar, "20"})) << Why();

  // The fourth lesson of the first page is the one in progress: its "进入教室".
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", "939", "585"})) << Why();
  ASSERT_TRUE(WaitUntil([&] { return Logged("enterroomsucc"); }, std::chrono::seconds(30)))
      << Why();
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "wait", "500", "50", kRoomTabs, "30"})) << Why();

  // The desktop tab, its "begin" button, "yes" in the question (a box of 480 × 320 the
  // compositor centres over the room window), then "上课".
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", "311", "60", "click", "349", "577"}))
      << Why();
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", std::to_string((1020 - 480) / 2 + 136),
                     std::to_string((680 - 320) / 2 + 266)}))
      << Why();
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", "641", "651"})) << Why();
  ASSERT_TRUE(WaitUntil([&] { return Logged("beginclasssucc"); }, std::chrono::seconds(20)))
      << Why();
  const std::string recording = rtmp_->RecordingPath("lesson-1004");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(recording).size() > 60000; }, std::chrono::seconds(30)))
      << Why() << rtmp_->Logs();
}

}  // namespace
