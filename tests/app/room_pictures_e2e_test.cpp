// The real program in room mode against a course service whose entrance reply lists
// hostile page pictures: pictures that declare tens of thousands of pixels a side, real
// ones as large, and a lesson of five thousand pages. The room stays small and answers
// the teacher's clicks while they load, refuses what it cannot show as failed pages,
// takes no more than its bound of pictures, and leaves no page file, no process and no
// other file behind when it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/course_service.h"
#include "support/rtmp_server.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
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

// A figure of a process's /proc status ("VmHWM:": its peak resident memory), in MiB;
// -1 when it cannot be read.
long StatusMb(pid_t pid, const std::string& key) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + key.size()) / 1024;
  }
  return -1;
}

class RoomPicturesTest : public testing::Test {
 protected:
  // Where the room window shows things, in its own coordinates: the class-mode tabs
  // along the top of the class-mode area, and a point of the area below them that the
  // desktop tab fills with its blue picture (the presentation tab shows the page, the
  // file choice or its grey stage there).
  static constexpr int kPresentationTabX = 62, kDesktopTabX = 310, kTabY = 59;
  static constexpr int kProbeX = 40, kProbeY = 275;

  void SetUp() override {
    for (const char* folder : {"config", "cache", "run"})
      mkdir(temp_.Sub(folder).c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", temp_.Sub("run").c_str(), 1);
    xvfb_ = XvfbServer::Start(1280, 800, /*withWindowManager=*/true);
    ASSERT_TRUE(xvfb_);
    rtmp_ = RtmpServer::Start();
    ASSERT_TRUE(rtmp_);
    service_ = CourseServiceFixture::Start(rtmp_->baseUrl());
    ASSERT_TRUE(service_);
    token_ = service_->LoginToken();
    ASSERT_FALSE(token_.empty());
  }

  std::string DataFolder() const { return temp_.Sub("cache/veltrano/Data"); }
  std::string Log() const { return ReadFile(temp_.Sub("room.log")); }

  std::unique_ptr<ChildProcess> StartRoom() {
    std::vector<std::string> env = service_->ServiceEnvironment();
    env.insert(env.end(),
               {"XDG_RUNTIME_DIR=" + temp_.Sub("run"), "XDG_CONFIG_HOME=" + temp_.Sub("config"),
                "XDG_CACHE_HOME=" + temp_.Sub("cache"), xvfb_->displayEnv(),
                "VELTRANO_FAKE_DEVICES=1", "VELTRANO_DEBUG=1", "VELTRANO_ROOM_TOKEN=" + token_});
    return ChildProcess::Start(
        {VELTRANO_BIN, "RoomID=1004", "CourseID=201", "Username=13800138000", "Nickname=王老师"},
        env, temp_.Sub("room.log"));
  }

  // Runs xdotool (or another tool given in full) on the test's display; its output, or
  // nullopt when it failed.
  std::optional<std::string> Tool(std::vector<std::string> argv) {
    auto tool = ChildProcess::Start(argv, {xvfb_->displayEnv()}, temp_.Sub("tool.out"));
    if (!tool || tool->WaitFor(10s) != 0)
      return std::nullopt;
    return ReadFile(temp_.Sub("tool.out"));
  }
  std::optional<std::string> Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return Tool(std::move(arguments));
  }

  // xdotool's geometry lines of the room window ("WINDOW=…\nX=…\nY=…\nWIDTH=…"), or empty.
  std::string Geometry() {
    return Xdotool({"search", "--onlyvisible", "--name", "^朗星台直播工具$", "getwindowgeometry",
                    "--shell", "%1"})
        .value_or("");
  }
  static int Field(const std::string& geometry, const std::string& key) {
    auto at = geometry.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 1);
  }

  // Waits until the room window stays at one place for three looks in a row: the window
  // manager may still move a window it has just mapped.
  bool WaitSettled() {
    std::string previous;
    int settled = 0;
    return WaitUntil(
        [&] {
          std::string now = Geometry();
          settled = (!now.empty() && now == previous) ? settled + 1 : 0;
          previous = now;
          if (settled >= 3) {
            geometry_ = now;
            return true;
          }
          std::this_thread::sleep_for(100ms);
          return false;
        },
        30s);
  }

  // A click at (x, y) of the room window.
  bool Click(int x, int y) {
    return Xdotool({"mousemove", std::to_string(Field(geometry_, "X") + x),
                    std::to_string(Field(geometry_, "Y") + y), "click", "1"})
        .has_value();
  }

  // The colour 0xRRGGBB of the screen at (x, y) of the room window, or -1.
  long Pixel(int x, int y) {
    char crop[64];
    std::snprintf(crop, sizeof crop, "1x1+%d+%d", Field(geometry_, "X") + x,
                  Field(geometry_, "Y") + y);
    std::string text = Tool({"import", "-display", xvfb_->display(), "-window", "root", "-crop",
                             crop, "-depth", "8", "txt:-"})
                           .value_or("");
    std::size_t hash = text.find('#', text.find('\n'));
    return hash == std::string::npos ? -1
                                     : std::strtol(text.substr(hash + 1, 6).c_str(), nullptr, 16);
  }
  // Whether the probe point shows the desktop tab's blue picture.
  bool ShowsDesktopTab() {
    const long pixel = Pixel(kProbeX, kProbeY);
    const long red = pixel >> 16 & 0xFF, blue = pixel & 0xFF;
    return pixel >= 0 && blue > red + 40;
  }

  // The program's message box (480 pixels wide, over the room window), or empty.
  std::string MessageBox() {
    std::istringstream windows(
        Xdotool({"search", "--onlyvisible", "--name", "朗星台直播工具"}).value_or(""));
    for (std::string window; std::getline(windows, window);) {
      if (Xdotool({"getwindowgeometry", "--shell", window}).value_or("").find("WIDTH=480\n") !=
          std::string::npos)
        return window;
    }
    return {};
  }

  // Page files made from pictures in the data folder, and downloads of them.
  int PageFiles() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder(), error)) {
      const std::string name = entry.path().filename().string();
      count += name.rfind("page-", 0) == 0;
    }
    return count;
  }

  int RequestsFor(const std::string& part) {
    int count = 0;
    for (const auto& request : service_->Requests())
      count += request.target.find(part) != std::string::npos;
    return count;
  }

  // Ends the room with its close button (no class started: the room process ends at
  // once) and checks that it leaves no process, no page file, the settings as they were,
  // and no picture anywhere outside the data folder.
  void CloseRoom(ChildProcess& room, const std::map<std::string, std::string>& config) {
    ASSERT_TRUE(Click(Field(geometry_, "WIDTH") - 21, 18)) << geometry_;
    EXPECT_EQ(room.WaitFor(20s), 1) << Log();
    EXPECT_TRUE(WaitUntil([&] { return GroupMembers(room.pid()) == 0; }, 10s));
    EXPECT_EQ(PageFiles(), 0);
    EXPECT_EQ(Files(temp_.Sub("config")), config);
    for (const auto& [path, content] : Files(temp_.path())) {
      if (path.rfind(DataFolder() + "/", 0) != 0) {
        EXPECT_NE(content.rfind("\x89PNG", 0), 0u) << path;
      }
    }
  }

  TempDir temp_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<CourseServiceFixture> service_;
  std::string token_;
  std::string geometry_;
};

TEST_F(RoomPicturesTest, BombPicturesLeaveTheRoomSmallAnsweringAndWithoutThem) {
  // First a hundred bytes declaring 60000 x 60000 and a real 20000 x 20000 picture, then
  // four real pictures at the limit (each takes a while to decode) and two slides.
  std::string pictures = "/pic/bomb/60000x60000.png,/pic/black/20000x20000.png";
  for (int i = 0; i < 4; ++i)
    pictures += ",/pic/black/4096x4096.png?copy=" + std::to_string(i);
  pictures += ",/pic/page/1004/1.png,/pic/page/1004/2.png";
  // The large ones are made before the room asks, so the service does not pace the load.
  for (const char* picture : {"/pic/black/20000x20000.png", "/pic/black/4096x4096.png"})
    ASSERT_FALSE(service_->Get(picture).empty());
  ASSERT_TRUE(service_->Reset());
  ASSERT_TRUE(service_->SetScenario("entrance", "pictures", pictures));

  auto room = StartRoom();
  ASSERT_TRUE(room);
  ASSERT_TRUE(WaitUntil([&] { return !Geometry().empty(); }, 30s)) << Log();
  ASSERT_TRUE(WaitSettled());
  const auto config = Files(temp_.Sub("config"));

  // The teacher switches between the desktop and the presentation tab while the
  // pictures load, until the load ends in the box that offers to load the failed pages
  // again. Each click must show its tab within seconds.
  const auto loadStart = Clock::now();
  double slowest = 0;
  int clicks = 0;
  std::string box;
  bool desktop = false;
  while (box.empty() && Since(loadStart) < 120) {
    desktop = !desktop;
    ASSERT_TRUE(Click(desktop ? kDesktopTabX : kPresentationTabX, kTabY)) << geometry_;
    const auto clicked = Clock::now();
    const bool shown = WaitUntil(
        [&] {
          if (!MessageBox().empty())
            return true;  // a box over the window: the load has ended
          return ShowsDesktopTab() == desktop;
        },
        15s);
    ASSERT_TRUE(shown) << "click " << clicks + 1 << " unanswered\n" << Log();
    slowest = std::max(slowest, Since(clicked));
    ++clicks;
    box = MessageBox();
  }
  const double loadSeconds = Since(loadStart);
  ASSERT_FALSE(box.empty()) << "no box at the end of the load\n" << Log();
  const long peakMb = StatusMb(room->pid(), "VmHWM:");
  std::printf(
      "pictures loaded in %.1f s; %d clicks answered, the slowest in %.2f s; room process "
      "peak %ld MB\n",
      loadSeconds, clicks, slowest, peakMb);
  EXPECT_GE(clicks, 2);
  EXPECT_LT(slowest, 5.0);
  EXPECT_GT(peakMb, 0);
  EXPECT_LT(peakMb, 400);

  // The two that were refused are the failed pages of the box; each was fetched once.
  const std::string log = Log();
  EXPECT_NE(log.find("picture 1 is no page"), std::string::npos) << log;
  EXPECT_NE(log.find("picture 2 is no page"), std::string::npos) << log;
  EXPECT_EQ(RequestsFor("/pic/bomb/"), 1);
  EXPECT_EQ(RequestsFor("/pic/black/20000x20000.png"), 1);
  EXPECT_EQ(PageFiles(), 6) << log;

  // "继续上课" (the box closed): the first page shown is the first picture that was
  // taken, a black one.
  ASSERT_TRUE(Xdotool({"windowactivate", "--sync", box, "key", "--clearmodifiers", "alt+F4"}));
  ASSERT_TRUE(WaitUntil([&] { return MessageBox().empty(); }, 10s));
  ASSERT_TRUE(Click(kPresentationTabX, kTabY));
  long seen = -1;
  EXPECT_TRUE(WaitUntil([&] { return (seen = Pixel(kProbeX, kProbeY)) == 0; }, 10s))
      << "the first page is not the first picture taken: 0x" << std::hex << seen;
  CloseRoom(*room, config);
}

TEST_F(RoomPicturesTest, ALessonOfFiveThousandPagesTakesItsBoundAndLeavesNoPageBehind) {
  ASSERT_TRUE(service_->SetScenario("entrance", "pages", "5000"));
  auto room = StartRoom();
  ASSERT_TRUE(room);
  ASSERT_TRUE(WaitUntil([&] { return !Geometry().empty(); }, 30s)) << Log();
  ASSERT_TRUE(WaitSettled());
  const auto config = Files(temp_.Sub("config"));

  // The load ends when the first page shows on the presentation tab (the slide's white
  // margin at the probe point). A look every half second leaves the machine to the room.
  const auto start = Clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (RequestsFor("/pic/page/1004/") >= 300 && Pixel(kProbeX, kProbeY) == 0xFFFFFF)
          return true;
        std::this_thread::sleep_for(500ms);
        return false;
      },
      120s))
      << Log();
  std::printf("300 of 5000 pages loaded in %.1f s\n", Since(start));
  EXPECT_EQ(RequestsFor("/pic/page/1004/"), 300);
  EXPECT_EQ(RequestsFor("/pic/page/1004/301.png"), 0);
  EXPECT_EQ(PageFiles(), 300);
  EXPECT_TRUE(MessageBox().empty());  // nothing failed
  CloseRoom(*room, config);
}

}  // namespace
