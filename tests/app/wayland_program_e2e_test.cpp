// The program in a Wayland session, as a native Wayland client of GTK with no X server:
// the demo account signs in with real input (mutter's remote-desktop interface puts the
// pointer and key events into the compositor's seat, as a person's arrive), the course
// list shows, the lesson in progress opens the room, a desktop class publishes the
// monitor (through the screen-cast portal, the monitor remembered by a restore token),
// and stopping it brings the course list back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
constexpr char kButton[] = "f86b4f";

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
    auto saver =
        ChildProcess::Start(session_->AsUser({"/usr/bin/python3", VT_WAYLAND_INPUT, "save", shot}),
                            {}, dir_.Sub("shot.log"));
    if (saver)
      saver->WaitFor(std::chrono::seconds(30));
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
      count += request.target.find(path) != std::string::npos;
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

  // The desktop tab and its "begin" button; then "确定" in the question, a box the
  // compositor places over the room window: its orange button is the first orange
  // below the box's icon, in the middle of the monitor.
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", "311", "60", "click", "349", "577"}))
      << Why();
  ASSERT_TRUE(Input({"find", kButton, "250", "300", "1030", "560", "click", "30", "10"})) << Why();
  // "开始上课".
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", "641", "651"})) << Why();
  ASSERT_TRUE(WaitUntil([&] { return Logged("beginclasssucc"); }, std::chrono::seconds(20)))
      << Why();
  const std::string recording = rtmp_->RecordingPath("lesson-1004");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(recording).size() > 60000; }, std::chrono::seconds(30)))
      << Why() << rtmp_->Logs();

  // The stream shows the monitor, scaled by half into 640 × 360: the desktop picture
  // beside the room window, and the room window itself where it lies (its white tabs).
  const std::string frame = dir_.Sub("frame.rgb");
  // (The whole recording so far, decoded; its last picture.)
  auto decoder = ChildProcess::Start({"ffmpeg", "-v", "error", "-i", recording, "-map", "0:v", "-f",
                                      "rawvideo", "-pix_fmt", "rgb24", "-y", frame},
                                     {}, dir_.Sub("ffmpeg.log"));
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->WaitFor(std::chrono::seconds(60)).has_value());
  const std::string all = ReadFile(frame);
  const std::size_t size = 640u * 360 * 3;
  ASSERT_GE(all.size(), size) << ReadFile(dir_.Sub("ffmpeg.log"));
  const std::string picture = all.substr((all.size() / size - 1) * size, size);
  auto at = [&](int x, int y) {
    const auto* p = reinterpret_cast<const unsigned char*>(picture.data()) + (y * 640 + x) * 3;
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
    return std::string(text);
  };
  auto near = [&](int x, int y, unsigned rgb) {
    const auto* at = reinterpret_cast<const unsigned char*>(picture.data()) + (y * 640 + x) * 3;
    for (int c = 0; c < 3; ++c)
      if (std::abs(at[c] - static_cast<int>((rgb >> (16 - 8 * c)) & 0xff)) > 16)
        return false;
    return true;
  };
  // Right of the room window (it ends 1020 pixels after its left edge, at most 1070),
  // above the camera's corner box (the bottom-right 160 × 90 of the stream).
  for (int y : {60, 150, 240})
    EXPECT_TRUE(near(600, y, Ramp(1200, 2 * y)))
        << "the desktop at (1200, " << 2 * y << "): " << at(600, y);
  EXPECT_TRUE(near(300, 25, 0xffffff)) << "the room window's tabs: " << at(300, 25);

  // "下课" in the same place, then "确定下课", the box's orange button.
  ASSERT_TRUE(Input({"origin", kTitleBar, "10", "click", "641", "651", "find", kButton, "250",
                     "300", "1030", "560", "click", "30", "10"}))
      << Why();
  EXPECT_TRUE(WaitUntil([&] { return Logged("endclass succ"); }, std::chrono::seconds(20)))
      << Why();
  // The room process ends 2 s after the end reply and the course list comes back.
  EXPECT_TRUE(Input({"origin", kTitleBar, "10", "wait", "500", "50", kTitleBar, "30"})) << Why();
}

}  // namespace
