// The driver of bench/soak-class: one long class given with the real room process on a
// private X display, with the test camera and the test microphone, against the local
// course service and nginx-rtmp. The room process is started in room mode for a lesson
// in progress whose entrance hands out four page pictures; the class starts in desktop
// mode, then goes round desktop → camera (with a corner change) → presentation (a page
// turn every 10 s and a pencil stroke) for VELTRANO_SOAK_MINUTES minutes (default 30),
// one mode a minute (VELTRANO_SOAK_MODE_SECONDS), and is ended with "确定下课".
//
// Everything lands in VELTRANO_SOAK_DIR: room.pid (written once the room process runs,
// for the sampler), display.txt (the X display, for a publisher beside the room),
// events.txt (wall-clock seconds and what happened), class.flv (the
// recording), a screenshot of each mode, room.log. The sampling and the analysis are the
// script's; this program only gives the class. Run by hand through bench/soak-class.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "rehearsal/room_window_driver.h"
#include "support/course_service.h"
#include "support/rtmp_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

class SoakClass : public RoomWindowDriver {
 protected:
  static void SetUpTestSuite() { StartDisplay(1280, 800); }

  void SetUp() override {
    X11Test::SetUp();
    const char* wanted = std::getenv("VELTRANO_SOAK_DIR");
    folder_ = wanted && *wanted ? wanted : dir_.Sub("soak");
    mkdir(folder_.c_str(), 0755);
    for (const char* name : {"config", "cache", "runtime"})
      mkdir(dir_.Sub(name).c_str(), 0700);
    events_.open(Out("events.txt"));
    std::ofstream(Out("display.txt")) << display() << '\n';
  }
  void TearDown() override {
    room_.reset();
    X11Test::TearDown();
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }
  // A line "<wall-clock seconds> <what>", written at once so the sampler can read it.
  void Event(const std::string& what) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03ld", static_cast<long long>(now.tv_sec),
                  now.tv_nsec / 1000000);
    events_ << stamp << ' ' << what << std::endl;
  }
  // The wall-clock moment and the last video and audio timestamps of the recording so
  // far: the recording is copied (a fraction of a second), and the moment is the middle
  // of the copy. An event "stamps <wall> <video s> <audio s>".
  void Stamps(const std::string& recording) {
    std::string copy = dir_.Sub("stamps.flv");
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    bool copied = RunTool({"cp", recording, copy});
    clock_gettime(CLOCK_REALTIME, &after);
    if (!copied)
      return;
    std::string packets = Output({"ffprobe", "-v", "error", "-show_entries",
                                  "packet=codec_type,pts_time", "-of", "csv=p=0", copy});
    std::string video, audio;
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
      // "kind,pts[,...]"
      std::string kind = line.substr(0, line.find(','));
      std::string rest = line.substr(std::min(line.size(), kind.size() + 1));
      std::string pts = rest.substr(0, rest.find(','));
      if (kind == "video")
        video = pts;
      else if (kind == "audio")
        audio = pts;
    }
    double middle = (before.tv_sec + after.tv_sec) / 2.0 + (before.tv_nsec + after.tv_nsec) / 2e9;
    char text[128];
    std::snprintf(text, sizeof text, "stamps %.3f %s %s", middle, video.c_str(), audio.c_str());
    Event(text);
  }
  // Pumps the loop until `until`, so the room window keeps being driven in real time.
  void RunUntilTime(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left > 0ms)
      RunFor(left);
  }

  std::string folder_;
  std::ofstream events_;
  std::unique_ptr<ChildProcess> room_;
};

TEST_F(SoakClass, ALongClassRoundTheModes) {
  const auto minutes = std::chrono::minutes(EnvInt("VELTRANO_SOAK_MINUTES", 30));
  const auto modeTime = std::chrono::seconds(EnvInt("VELTRANO_SOAK_MODE_SECONDS", 60));

  auto rtmp = RtmpServer::Start();
  ASSERT_TRUE(rtmp);
  auto service = CourseServiceFixture::Start(rtmp->baseUrl());
  ASSERT_TRUE(service);
  std::string token = service->LoginToken();
  ASSERT_FALSE(token.empty());

  // Lesson 1004 in progress; its pages are the service's four page pictures of 1001.
  long long startMs = (static_cast<long long>(std::time(nullptr)) - 600) * 1000;
  std::string pages;
  for (int page = 1; page <= 4; ++page)
    pages += std::string(page > 1 ? "," : "") + "\"" + service->baseUrl() + "/pic/page/1001/" +
             std::to_string(page) + ".png\"";
  ASSERT_TRUE(service->SetScenario(
      "entrance", "body",
      R"({"retCode":"0","retMsg":"ok","videoPushUrl":")" + rtmp->StreamUrl("soak") +
          R"(","videoChatUrl":")" + service->baseUrl() + R"(/chat/1004","lessonPictures":[)" +
          pages +
          R"(],"lessonInfo":{"lessonId":"1004","lessonTitle":"有理数的乘法","lessonStartTimeNum":")" +
          std::to_string(startMs) + R"("}})"));

  std::vector<std::string> env = service->ServiceEnvironment();
  env.insert(env.end(),
             {"VELTRANO_FAKE_DEVICES=1", "VELTRANO_ROOM_TOKEN=" + token,
              "XDG_CONFIG_HOME=" + dir_.Sub("config"), "XDG_CACHE_HOME=" + dir_.Sub("cache"),
              "XDG_RUNTIME_DIR=" + dir_.Sub("runtime")});
  room_ = ChildProcess::Start(
      {VT_PROGRAM, "RoomID=1004", "CourseID=201", "Username=13800138000", "Nickname=soak"}, env,
      Out("room.log"));
  ASSERT_TRUE(room_);
  std::ofstream(Out("room.pid")) << room_->pid() << '\n';
  Event("room-started");

  ASSERT_TRUE(RunUntil(
      [&] {
        return Pixel({500, 50}) == 0xFFFFFF;
      },
      60s))
      << "no room window\n"
      << ReadFile(Out("room.log"));
  RunFor(2s);
  Event("room-entered");

  ASSERT_TRUE(EnterMode(kTabDesktop)) << "no question before the desktop mode";
  ASSERT_TRUE(ClickAt(kStartStop));
  const std::string recording = rtmp->RecordingPath("soak");
  ASSERT_TRUE(RunUntil([&] { return ReadFile(recording).size() > 60000; }, 60s))
      << "nothing published\n"
      << rtmp->Logs();
  Event("class-started");
  Stamps(recording);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + minutes;

  // Round the modes until the class's time is up; the class starts in desktop mode.
  int round = 0;
  bool shot[3] = {false, false, false};
  Clock::time_point modeStart = start;
  while (modeStart + modeTime < end) {
    const int mode = round % 3;  // 0 desktop, 1 camera, 2 presentation
    Clock::time_point modeEnd = std::min(modeStart + modeTime, end);
    if (round > 0) {
      At tab = mode == 0 ? kTabDesktop : mode == 1 ? kTabCamera : kTabPresentation;
      ASSERT_TRUE(EnterMode(tab)) << "no question before mode " << mode << " (round " << round
                                  << ")";
    }
    Event(std::string("mode ") + (mode == 0 ? "desktop" : mode == 1 ? "camera" : "presentation"));
    if (mode == 1) {
      // The camera's corner moves to the top left and back (the corner button's menu).
      ASSERT_TRUE(ClickAt(kCornerButton));
      RunFor(500ms);
      ASSERT_TRUE(ClickAt(kCornerLeftTop));
    }
    if (mode == 2) {
      // A page turn every 10 s, forward through the four pages and back again, and a
      // pencil stroke on the page shown.
      ASSERT_TRUE(ClickAt(kPencil));
      ASSERT_TRUE(DragOnPage({60, 230}, {260, 250}));
      int turn = 0;
      for (Clock::time_point next = Clock::now() + 10s; next < modeEnd; next += 10s, ++turn) {
        RunUntilTime(next);
        ASSERT_TRUE(ClickAt(turn % 6 < 3 ? kNext : kPrevious));
        Event("page turn");
      }
    }
    if (!shot[mode]) {
      RunFor(2s);
      Shot(Out("mode-" + std::to_string(mode) + ".png"));
      shot[mode] = true;
    }
    RunUntilTime(modeEnd);
    modeStart = modeEnd;
    ++round;
  }
  RunUntilTime(end);
  Stamps(recording);

  // Stop: "确定下课"; the room process ends.
  Event("class-ending");
  ASSERT_TRUE(ClickAt(kStartStop));
  ASSERT_TRUE(AnswerBox(3, 0)) << "no question before the end of the class";
  std::optional<int> code;
  ASSERT_TRUE(RunUntil(
      [&] {
        code = room_->WaitFor(0ms);
        return code.has_value();
      },
      60s))
      << "the room process did not end";
  Event("room-ended " + std::to_string(*code));

  rtmp->Stop();
  ASSERT_TRUE(RunTool({"cp", recording, Out("class.flv")}));
}

}  // namespace
