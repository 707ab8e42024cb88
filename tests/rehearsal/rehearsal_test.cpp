// The rehearsal: a whole class given with the real program on a private X display, as
// a teacher gives it, without anybody at a screen. Xvfb with the window manager, the
// local course service and the RTMP server; real input from xdotool: sign in with the
// demo account, enter the lesson in progress, desktop mode and start, camera mode with
// a corner change, presentation mode with a .pptx made for the rehearsal, a stroke of
// every tool and a line of text, two page turns, stop with "确定下课", back to the course
// list. The folder it leaves (VELTRANO_REHEARSAL_DIR, else a temporary one) holds the
// recording, a contact sheet of the stream (a frame every few seconds with its time),
// a screenshot of each step and the service's report lines; a summary goes to standard
// output. `make rehearsal` runs it; it is also an end-to-end test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "presentation/office_decks.h"
#include "room_window_driver.h"
#include "support/course_service.h"
#include "support/rtmp_server.h"

namespace {

using namespace std::chrono_literals;

class Rehearsal : public RoomWindowDriver {
 protected:
  static void SetUpTestSuite() { StartDisplay(1280, 800); }

  void SetUp() override {
    X11Test::SetUp();
    const char* wanted = std::getenv("VELTRANO_REHEARSAL_DIR");
    folder_ = wanted && *wanted ? wanted : dir_.Sub("rehearsal");
    std::string command = "mkdir -p '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"config", "cache", "runtime", "office"})
      mkdir(dir_.Sub(name).c_str(), 0700);
    started_ = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    program_.reset();
    X11Test::TearDown();
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  void Note(const std::string& step, const std::string& what) {
    char line[512];
    std::snprintf(line, sizeof line, "%6.1f s  %-28s %s", Seconds(), step.c_str(), what.c_str());
    steps_.push_back(line);
  }

  std::string folder_;
  std::chrono::steady_clock::time_point started_;
  std::vector<std::string> steps_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(Rehearsal, AWholeClassFromSignInToTheCourseList) {
  auto rtmp = RtmpServer::Start();
  ASSERT_TRUE(rtmp);
  auto service = CourseServiceFixture::Start(rtmp->baseUrl());
  ASSERT_TRUE(service);
  // A presentation of three slides, made with the office program like a teacher's.
  std::string flat = dir_.Sub("deck.fodp");
  ASSERT_TRUE(office_decks::WriteFlatDeck(flat));
  std::string deck = office_decks::ConvertWithOffice(flat, "pptx", folder_, dir_.Sub("office"));
  ASSERT_FALSE(deck.empty()) << "no .pptx could be made";
  Note("presentation made", deck);

  std::vector<std::string> env = service->ServiceEnvironment();
  env.push_back("VELTRANO_FAKE_DEVICES=1");
  env.push_back("XDG_CONFIG_HOME=" + dir_.Sub("config"));
  env.push_back("XDG_CACHE_HOME=" + dir_.Sub("cache"));
  env.push_back("XDG_RUNTIME_DIR=" + dir_.Sub("runtime"));
  // The Chinese text to be typed gets keys of its own before the program starts.
  ASSERT_TRUE(KeepKeysFor("上课了"));
  program_ = ChildProcess::Start({VT_PROGRAM}, env, Out("program.log"));
  ASSERT_TRUE(program_);

  // Sign in.
  ASSERT_TRUE(RunUntil([&] { return Pixel({500, 50}) == 0xF6F6F6; }, 30s)) << "no login window";
  RunFor(500ms);  // the window manager places the new window
  Shot(Out("01-login.png"));
  ASSERT_TRUE(ClickAt(kMobileField));
  ASSERT_TRUE(TypeText(CourseServiceFixture::kDemoAccount));
  ASSERT_TRUE(Key("Tab"));
  ASSERT_TRUE(TypeText(CourseServiceFixture::kDemoPassword));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(RunUntil([&] { return Pixel({500, 50}) == kTitleBar; }, 30s)) << "no course list";
  RunFor(1s);
  Shot(Out("02-course-list.png"));
  Note("signed in", "the course list shows the demo lessons (02-course-list.png)");

  // The lesson in progress is the fourth of the first page. Its entrance hands out no
  // page pictures, so the presentation tab offers the teacher's own file.
  long long startMs = (static_cast<long long>(std::time(nullptr)) - 600) * 1000;
  ASSERT_TRUE(service->SetScenario(
      "entrance", "body",
      R"({"retCode":"0","retMsg":"ok","videoPushUrl":")" + rtmp->StreamUrl("lesson-1004") +
          R"(","videoChatUrl":")" + service->baseUrl() +
          R"(/chat/1004","lessonPictures":[],"lessonInfo":{"lessonId":"1004",)"
          R"("lessonTitle":"有理数的乘法","lessonStartTimeNum":")" +
          std::to_string(startMs) + R"("}})"));
  ASSERT_TRUE(ClickAt(kEnterFourth));
  ASSERT_TRUE(RunUntil([&] { return Pixel({500, 50}) == 0xFFFFFF; }, 60s)) << "no room window";
  RunFor(1s);
  Shot(Out("03-room.png"));
  Note("entered the room", "lesson 1004, presentation tab (03-room.png)");

  // Desktop mode, then start.
  ASSERT_TRUE(EnterMode(kTabDesktop)) << "no question before the desktop mode";
  ASSERT_TRUE(ClickAt(kStartStop));
  const std::string recording = rtmp->RecordingPath("lesson-1004");
  ASSERT_TRUE(RunUntil([&] { return ReadFile(recording).size() > 60000; }, 60s))
      << "nothing published\n"
      << rtmp->Logs();
  const double classStart = Seconds();
  Note("desktop mode, class started", "publishing to " + rtmp->StreamUrl("lesson-1004"));
  RunFor(4s);
  Shot(Out("04-desktop.png"));

  // Camera mode with the test camera; the camera's corner moves to the top left.
  ASSERT_TRUE(EnterMode(kTabCamera)) << "no question before the camera mode";
  RunFor(3s);
  Shot(Out("05-camera.png"));
  Note("camera mode", "the test camera fills the stream (05-camera.png)");
  ASSERT_TRUE(ClickAt(kCornerButton));
  RunFor(500ms);
  ASSERT_TRUE(ClickAt(kCornerLeftTop));
  Note("camera corner", "top left");

  // Presentation mode with the rehearsal's .pptx.
  ASSERT_TRUE(ClickAt(kTabPresentation));
  RunFor(500ms);
  ASSERT_TRUE(ClickAt(kOpenFile));
  // The file dialog: the path typed into its location field.
  ASSERT_TRUE(RunUntil([&] { return VisibleWindows("打开") == 1; }, 20s)) << "no file dialog";
  RunFor(500ms);
  ASSERT_TRUE(Key("ctrl+l"));
  ASSERT_TRUE(TypeText(deck));
  ASSERT_TRUE(Key("Return"));
  // The converted first page shows: its blue rectangle over the top-left quarter.
  ASSERT_TRUE(RunUntil(
      [&] {
        return Pixel({kPage.x + 80, kPage.y + 45}) == 0x0000FF;
      },
      180s))
      << "the presentation did not show";
  RunFor(1s);
  ASSERT_TRUE(ClickAt(kBeginButton));
  ASSERT_TRUE(AnswerBox(2, 0)) << "no question before the presentation mode";
  Note("presentation mode", "page 1 of the .pptx");

  // A stroke of every tool and a line of text.
  struct Stroke {
    const char* tool;
    At button, from, to;
  } strokes[] = {
      {"pencil", kPencil, {60, 230}, {260, 250}},
      {"arrow", kArrow, {60, 280}, {200, 300}},
      {"rectangle", kRectangle, {300, 220}, {400, 280}},
      {"ellipse", kEllipse, {420, 220}, {560, 280}},
      {"eraser", kEraser, {150, 225}, {200, 225}},
  };
  for (const Stroke& s : strokes) {
    ASSERT_TRUE(ClickAt(s.button));
    ASSERT_TRUE(DragOnPage(s.from, s.to));
    Note(std::string("stroke: ") + s.tool, "");
  }
  ASSERT_TRUE(ClickAt(kText));
  ASSERT_TRUE(DragOnPage({60, 150}, {60, 150}));
  ASSERT_TRUE(TypeText("Hello 上课了"));
  ASSERT_TRUE(ClickAt(kPencil));  // the toolbar press commits the text
  Note("text", "\"Hello 上课了\" in red, 20 px");
  RunFor(2s);
  Shot(Out("06-presentation.png"));

  // Two page turns: the toolbar's "next", then the right arrow key.
  ASSERT_TRUE(ClickAt(kNext));
  RunFor(2s);
  Shot(Out("07-page2.png"));
  ASSERT_TRUE(Key("Right"));
  RunFor(2s);
  Shot(Out("08-page3.png"));
  Note("page turns", "next, then the right arrow key (07-page2.png, 08-page3.png)");
  const double classEnd = Seconds();

  // Stop: "确定下课"; the room ends and the course list comes back.
  ASSERT_TRUE(ClickAt(kStartStop));
  ASSERT_TRUE(AnswerBox(3, 0)) << "no question before the end of the class";
  ASSERT_TRUE(RunUntil(
      [&] {
        return Pixel({500, 50}) == kTitleBar;
      },
      60s))
      << "the course list did not come back";
  RunFor(1s);
  Shot(Out("09-course-list-again.png"));
  Note("class ended", "back to the course list (09-course-list-again.png)");
  ASSERT_TRUE(ClickAt(kClose));
  EXPECT_EQ(program_->WaitFor(20s), 1);

  // What was published.
  rtmp->Stop();
  std::string kept = Out("class.flv");
  ASSERT_TRUE(RunTool({"cp", recording, kept}));
  std::string streams = Output({"ffprobe", "-v", "error", "-show_entries",
                                "stream=codec_type,codec_name,width,height,sample_rate,channels",
                                "-of", "csv=p=0", kept});
  std::string duration = Output(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", kept});
  std::string frames = Output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", kept});
  std::string keys =
      Output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey",
              "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", kept});
  EXPECT_NE(streams.find("h264,video,640,360"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac,audio"), std::string::npos) << streams;
  EXPECT_GT(std::atof(duration.c_str()), (classEnd - classStart) * 0.7) << duration;

  // The contact sheet: a frame every 4 seconds with its time.
  std::string font = Output({"fc-match", "-f", "%{file}", "sans"});
  std::string filter = "fps=1/4,scale=320:-2,drawtext=fontfile='" + font +
                       "':text='%{pts\\:hms}':x=6:y=6:fontsize=18:fontcolor=yellow:box=1:"
                       "boxcolor=black@0.6,tile=4x4:padding=4:color=white";
  EXPECT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", kept, "-vf", filter, "-frames:v", "1",
                       Out("contact-sheet.png")}));

  // The service's report lines.
  std::ofstream report(Out("service-reports.txt"));
  for (const auto& line : service->LoggerLines())
    report << line.lessonId << ' ' << line.username << ' ' << line.message << '\n';
  report.close();
  std::string reports = ReadFile(Out("service-reports.txt"));
  EXPECT_NE(reports.find("beginclasssucc"), std::string::npos) << reports;
  EXPECT_NE(reports.find("endclass succ"), std::string::npos) << reports;

  std::ostringstream summary;
  summary << "\nRehearsal of a whole class\n";
  for (const std::string& step : steps_)
    summary << "  " << step << '\n';
  summary << "  streams (codec, kind, size or rate):\n";
  std::istringstream facts(streams);
  for (std::string line; std::getline(facts, line);)
    summary << "    " << line << '\n';
  summary << "  duration " << std::atof(duration.c_str()) << " s, " << std::atoi(frames.c_str())
          << " video frames, " << std::atoi(keys.c_str()) << " key frames\n";
  summary << "  service reports: " << service->LoggerLines().size()
          << " lines (service-reports.txt)\n";
  summary << "  folder: " << folder_ << '\n';
  std::printf("%s", summary.str().c_str());
  std::ofstream(Out("summary.txt")) << summary.str();
}

}  // namespace
