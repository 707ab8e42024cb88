// The room controller in-process against the real local course service, the local
// nginx-rtmp server, an Xvfb desktop and the test camera and microphone: a whole class,
// the failure paths and the class-mode switches.
#include "room/av_data_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/app_paths.h"
#include "base/settings.h"
#include "base/settings_keys.h"
#include "platform/process/enter_room_notify.h"
#include "presentation/ppt_manager.h"
#include "room_test_doubles.h"
#include "service/service_setup.h"
#include "service/user_manager.h"
#include "support/child_process.h"
#include "support/course_service.h"
#include "support/rtmp_server.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

// The RTMP server's recording for this lesson is looked up under the name "lesson-1001", so the
// literal names further down must change together with this id.
constexpr char kLessonId[] = "1001";
constexpr char kCourseId[] = "201";

// The page files made from the lesson's pictures in the data folder.
int PageFiles() {
  int count = 0;
  std::error_code error;
  // With the error code passed in, a data folder that does not exist yet gives an empty walk and a
  // count of 0 instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(DataFolder(), error))
    count += PptManager::IsPictureFileName(entry.path().filename().string());
  return count;
}

// A missing file gives -1, so waiting for "more than 20000 bytes" also covers the time before the
// server has created the recording.
long long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Builds the controller as the program would, on real servers and a real message loop, but with
// recording doubles for the window, the message box and the process control. Tests call the
// controller, run the loop until a reply has had its effect, then compare what the doubles and the
// service's log have collected. Nothing that arrives through the loop is visible until RunUntil or
// RunFor has run it.
class RoomControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    // As in the program: a server that goes away gives a failed send, not a dead process.
    std::signal(SIGPIPE, SIG_IGN);
    for (const char* folder : {"config", "cache", "run"})
      mkdir(temp_.Sub(folder).c_str(), 0700);
    // The environment is complete before the setup is loaded and the controller's objects are
    // made, so settings, cache and devices are the test's own and not those of the user running
    // it.
    setenv("XDG_CONFIG_HOME", temp_.Sub("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", temp_.Sub("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", temp_.Sub("run").c_str(), 1);
    setenv("VELTRANO_FAKE_DEVICES", "1", 1);

    xvfb_ = XvfbServer::Start(1280, 720);
    ASSERT_TRUE(xvfb_);
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    // The RTMP server starts first because the course service is given its base address.
    rtmp_ = RtmpServer::Start();
    ASSERT_TRUE(rtmp_);
    service_ = CourseServiceFixture::Start(rtmp_->baseUrl());
    ASSERT_TRUE(service_);
    for (const char* variable :
         {"VELTRANO_SERVICE_URL", "VELTRANO_WEB_URL", "VELTRANO_DOWNLOAD_URL"})
      setenv(variable, service_->baseUrl().c_str(), 1);

    loop_ = std::make_unique<platform::MessageLoop>();
    setup_ = LoadServiceSetup();
    user_ = std::make_unique<UserManager>(setup_);
    user_->SetAccount(CourseServiceFixture::kDemoAccount);
    user_->SetToken(service_->LoginToken());
    ASSERT_FALSE(user_->GetToken().empty());
    room_ = std::make_unique<VirtualRoom>(setup_, *user_);
    ppt_ = std::make_unique<PptManager>(DataFolder());
    // The window double calls this on its sync ticks. It reads room_ at the time of the call, so
    // no tick may come after the room is released.
    window_ = std::make_unique<RecordingRoomWindow>([this] { room_->Sync(); });
    // The controller gets plain pointers to the room, user and page manager, and below to the
    // window and the box. The fixture stays their owner and must keep them alive longer than
    // drive_.
    drive_ = std::make_unique<AVDataDrive>(
        AVDataDrive::Services{room_.get(), user_.get(), ppt_.get(), setup_.addresses},
        process_.Control());
    drive_->SetRoomUi(window_.get(), &box_);
  }

  // The controller goes first because it holds pointers to the objects released after it, and the
  // loop goes last. googletest calls this even when SetUp stopped at a failed assertion; resetting
  // a pointer that was never filled does nothing.
  void TearDown() override {
    drive_.reset();
    window_.reset();
    ppt_.reset();
    room_.reset();
    user_.reset();
    loop_.reset();
  }

  // Asks the service fixture for its lines on each call, so a RunUntil condition built on it sees
  // lines that arrive while it waits.
  std::vector<std::string> LoggedMessages() {
    std::vector<std::string> messages;
    for (const auto& line : service_->LoggerLines())
      messages.push_back(line.message);
    return messages;
  }
  // Compares whole messages, not parts: "enterroom-code=7" is not found by asking for "enterroom".
  bool Logged(const std::string& message) {
    auto messages = LoggedMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }
  // Counts the requests whose target contains the given part, whatever else the target holds; each
  // comparison adds 0 or 1.
  int Requests(const std::string& part) {
    int count = 0;
    for (const auto& request : service_->Requests())
      count += request.target.find(part) != std::string::npos;
    return count;
  }

  // Init, enter lesson 1001 and wait for the entrance reply.
  void EnterTheRoom() {
    drive_->Init();
    ASSERT_TRUE(drive_->EnterRoom(kLessonId, kCourseId));
    ASSERT_TRUE(RunUntil(
        *loop_, [&] { return window_->Called("Show"); }, 10s));
  }
  // ... then desktop mode and a confirmed start.
  void StartTheClass() {
    // BeginClass returns before the class has started. The loop has to run for the service's
    // answer to arrive and classStarted to turn true.
    EnterTheRoom();
    drive_->ChangeClassMode(kClassModeDesktop);
    drive_->BeginClass();
    ASSERT_TRUE(RunUntil(
        *loop_, [&] { return drive_->classStarted(); }, 10s));
  }

  // Members are destroyed in reverse order, so the temporary folder, declared first, outlives the
  // servers and everything else that was pointed at its subfolders.
  TempDir temp_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<CourseServiceFixture> service_;
  std::unique_ptr<platform::MessageLoop> loop_;
  ServiceSetup setup_;
  std::unique_ptr<UserManager> user_;
  std::unique_ptr<VirtualRoom> room_;
  std::unique_ptr<PptManager> ppt_;
  std::unique_ptr<RecordingRoomWindow> window_;
  RecordingMessageBox box_;
  RecordingProcess process_;
  std::unique_ptr<AVDataDrive> drive_;
};

// Follows one class from Init to the end of the process and checks it from three sides: the calls
// on the doubles, the requests and log lines at the service, and the recording at the RTMP server.
TEST_F(RoomControllerTest, AWholeClassIsPublishedReportedAndEnded) {
  drive_->Init();
  EXPECT_TRUE(window_->Called("Build"));
  ASSERT_TRUE(drive_->EnterRoom(kLessonId, kCourseId));
  EXPECT_FALSE(drive_->EnterRoom("1002", "202"));  // sends nothing
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return window_->Called("Show"); }, 10s));
  EXPECT_TRUE(window_->Called("SetTitle:一元一次方程"));
  EXPECT_TRUE(std::any_of(window_->calls.begin(), window_->calls.end(), [](const auto& call) {
    return call.rfind("SetLessonStart:", 0) == 0 && call != "SetLessonStart:0";
  }));
  // One entrance request in spite of two EnterRoom calls: the second, made while the first was
  // pending, returned false.
  EXPECT_EQ(Requests("/control/entrance"), 1);
  // The lesson's page pictures go to the presentation manager.
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return ppt_->GetPageCount() == 4; }, 10s));
  EXPECT_EQ(PageFiles(), 4);

  drive_->ChangeClassMode(kClassModeDesktop);
  drive_->BeginClass();
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return drive_->classStarted(); }, 10s));
  EXPECT_TRUE(window_->Called("StartSyncTimer"));
  EXPECT_TRUE(drive_->microphone().state() == StageControl::kRunning);

  // The recording grows while the class runs, and the shortened sync timer reports.
  const std::string recording = rtmp_->RecordingPath("lesson-1001");
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return FileSize(recording) > 20000; }, 15s))
      << rtmp_->Logs();
  // A recording past 20000 bytes could still have stalled, so its size is taken twice, two seconds
  // apart, and must have grown.
  const long long early = FileSize(recording);
  RunFor(*loop_, 2s);
  EXPECT_GT(FileSize(recording), early);
  EXPECT_GE(window_->syncTicks, 3);
  EXPECT_GE(Requests("/control/sync"), 3);

  // The timer stop and the window reset are expected as soon as EndClass returns; only the process
  // exit has to wait for the loop.
  drive_->EndClass();
  EXPECT_TRUE(window_->Called("StopSyncTimer"));
  EXPECT_TRUE(window_->Called("ResetAfterClass"));
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return !process_.exits.empty(); }, 10s));
  // The order matters: the two-second wait is recorded before the exit with status 1. The double
  // only notes both, so the test goes on running.
  EXPECT_EQ(process_.events, (std::vector<std::string>{"wait:2000", "exit:1"}));
  EXPECT_TRUE(box_.boxes.empty());
  // The lesson's pages are downloaded again next time: they leave with the room.
  EXPECT_EQ(PageFiles(), 0);

  // The service's log holds the class's lines in order, each naming the lesson.
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return Logged("endclass succ"); }, 10s));
  std::vector<std::string> classLines;
  for (const auto& line : service_->LoggerLines()) {
    EXPECT_EQ(line.lessonId, kLessonId) << line.message;
    EXPECT_EQ(line.username, CourseServiceFixture::kDemoAccount);
    // rfind with position 0 matches only at the start of the message. Lines beginning with "x264-"
    // or "rtmpsize" and lines containing "-time-" are dropped, so that the rest can be compared as
    // one exact, ordered list.
    if (line.message.rfind("x264-", 0) != 0 && line.message.rfind("rtmpsize", 0) != 0 &&
        line.message.find("-time-") == std::string::npos)
      classLines.push_back(line.message);
  }
  EXPECT_EQ(classLines, (std::vector<std::string>{"enterroomsucc", "changeclassmode-2",
                                                  "beginclasssucc", "endclass succ"}));

  // Both streams reached the server.
  TempDir probeDir;
  // Reads the recording back with ffprobe, which prints one codec name per stream; finding both
  // h264 and aac shows that picture and sound were published.
  auto probe = ChildProcess::Start(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", recording},
      {}, probeDir.Sub("probe.txt"));
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->WaitFor(20s), 0);
  const std::string streams = ReadFile(probeDir.Sub("probe.txt"));
  EXPECT_NE(streams.find("h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
}

TEST_F(RoomControllerTest, RefusedEntranceSignalsTheCourseListThenShowsTheBoxAndEnds) {
  // The watch must exist before the controller enters the room, so that the signal sent on the
  // refusal is there to be counted.
  auto watch = platform::EnterRoomNotifyWatch::Create();
  ASSERT_TRUE(watch);
  // Starts at -1 so that "no box was shown" stays distinct from "a box was shown before any
  // signal", which would give 0.
  int signalsBeforeBox = -1;
  // Runs at the moment the box is shown. A count of 1 taken here proves that the course list was
  // signalled before the box, not after it.
  box_.onShow = [&] { signalsBeforeBox = watch->TakeSignals(); };
  ASSERT_TRUE(service_->SetScenario("entrance", "code", "7", 1, "本节课尚未开放"));
  drive_->Init();
  ASSERT_TRUE(drive_->EnterRoom(kLessonId, kCourseId));
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return !process_.exits.empty(); }, 10s));
  EXPECT_EQ(signalsBeforeBox, 1);
  ASSERT_EQ(box_.boxes.size(), 1u);
  EXPECT_EQ(box_.boxes[0].title, "上课失败");
  EXPECT_EQ(box_.boxes[0].text, "本节课尚未开放");
  EXPECT_EQ(box_.boxes[0].buttons, 2);
  EXPECT_EQ(box_.boxes[0].button1, "确定");
  EXPECT_EQ(box_.boxes[0].button2, "取消");
  EXPECT_TRUE(window_->Called("Show"));
  // No class was running, so the exit comes without the two-second wait that follows an ended
  // class.
  EXPECT_EQ(process_.events, std::vector<std::string>{"exit:1"});
  EXPECT_TRUE(drive_->roomId().empty());
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return Logged("enterroom-code=7"); }, 10s));
  // The refused entrance leaves this line in the log as well as the one with its code, so
  // "enterroomsucc" alone does not mean the teacher got in.
  EXPECT_TRUE(Logged("enterroomsucc"));
}

// The refusal is set only after the room has been entered, so it meets the start request. Unlike a
// refused entrance it leaves the process running, with the class not started and the RTMP stage
// not running.
TEST_F(RoomControllerTest, RefusedStartShowsTheBoxAndTheClassDoesNotStart) {
  EnterTheRoom();
  ASSERT_TRUE(service_->SetScenario("start", "code", "9", 1, "还未到上课时间"));
  drive_->BeginClass();
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return !box_.boxes.empty(); }, 10s));
  EXPECT_EQ(box_.boxes[0].title, "上课失败");
  EXPECT_EQ(box_.boxes[0].text, "还未到上课时间");
  EXPECT_FALSE(drive_->classStarted());
  EXPECT_NE(drive_->rtmp().state(), StageControl::kRunning);
  EXPECT_TRUE(process_.exits.empty());
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return Logged("beginclass-code=9"); }, 10s));
}

// The desktop cannot be captured (here: the portal's capture, chosen as in a Wayland
// session, finds no session bus): the room window's box says why, the class does not
// begin in desktop mode, and the camera class still does.
TEST_F(RoomControllerTest, ADesktopThatCannotBeCapturedShowsTheBoxAndOnlyThatModeIsRefused) {
  // Sets the variables for this test only. The destructor removes them even when a failed ASSERT
  // leaves the test early; otherwise later tests in the same process would also capture through
  // the portal. The bus address names a path in the temporary folder where nothing listens.
  struct Environment {
    Environment(const std::string& bus) {
      setenv("VELTRANO_CAPTURE", "portal", 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    }
    ~Environment() {
      unsetenv("VELTRANO_CAPTURE");
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  } environment("unix:path=" + temp_.Sub("no-bus"));
  EnterTheRoom();
  drive_->ChangeClassMode(kClassModeDesktop);
  // The first box comes from choosing the mode, before any attempt to start the class.
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return !box_.boxes.empty(); }, 10s));
  EXPECT_EQ(box_.boxes[0].title, "无法获取桌面画面");
  EXPECT_NE(box_.boxes[0].text.find("no session bus"), std::string::npos) << box_.boxes[0].text;
  EXPECT_EQ(box_.boxes[0].buttons, 1);
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return Logged("desktopcapture-failed"); }, 10s));

  // "上课" in desktop mode: the box again, and nothing asked of the service.
  drive_->BeginClass();
  // The second box is checked without running the loop, so BeginClass must refuse on the spot.
  // That fits the check below that no start request was sent.
  ASSERT_EQ(box_.boxes.size(), 2u);
  EXPECT_EQ(box_.boxes[1].title, "无法获取桌面画面");
  EXPECT_EQ(Requests("/control/start"), 0);
  EXPECT_FALSE(drive_->classStarted());

  // The camera class begins and is published.
  drive_->ChangeClassMode(kClassModeCamera);
  drive_->BeginClass();
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return drive_->classStarted(); }, 10s));
  EXPECT_TRUE(RunUntil(
      *loop_,
      [&] {
        return ReadFile(rtmp_->RecordingPath("lesson-" + std::string(kLessonId))).size() > 20000;
      },
      20s));
  // Still the two boxes from the desktop attempts: switching to the camera and starting there
  // added none.
  EXPECT_EQ(box_.boxes.size(), 2u);
  EXPECT_TRUE(process_.exits.empty());
}

TEST_F(RoomControllerTest, StartLostToTheNetworkFourTimesShowsTheWindowAndTheBoxAndLogsIt) {
  EnterTheRoom();
  // Entering the room has already called Show, so a plain Called("Show") would pass at once.
  // Counting before and after proves one more call.
  const auto shown = std::count(window_->calls.begin(), window_->calls.end(), "Show");
  ASSERT_TRUE(service_->SetScenario("start", "drop", "", 4));
  drive_->BeginClass();
  // The log line is the last sign awaited here; the window and the box must already have been
  // shown when it is found, since they are checked without further waiting.
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return Logged("heartbeat neterror"); }, 20s));
  EXPECT_EQ(std::count(window_->calls.begin(), window_->calls.end(), "Show"), shown + 1);
  // The teacher is told the class did not start (the service's last message, "ok" from
  // the entrance, would say nothing about it).
  ASSERT_EQ(box_.boxes.size(), 1u);
  EXPECT_EQ(box_.boxes[0].title, "上课失败");
  EXPECT_EQ(box_.boxes[0].text, "网络连接失败，请检查网络后重试");
  EXPECT_FALSE(drive_->classStarted());
  EXPECT_TRUE(process_.exits.empty());
}

// One row for each service code: the expected words of the box and what follows it.
struct SyncCase {
  int code;
  const char* title;
  const char* text;
  const char* button;
  bool endsClass;  // else the process ends at once
};

class RoomSyncCodeTest : public RoomControllerTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(RoomSyncCodeTest, ShowsItsBoxThenEndsTheClassOrTheProcess) {
  const SyncCase& c = GetParam();
  StartTheClass();
  // Set only once the class has started, so the entrance and the start succeed and a later sync
  // request brings the code.
  ASSERT_TRUE(service_->SetScenario("sync", "code", std::to_string(c.code)));
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return !box_.boxes.empty(); }, 10s));
  EXPECT_EQ(box_.boxes[0].title, c.title);
  EXPECT_EQ(box_.boxes[0].text, c.text);
  EXPECT_EQ(box_.boxes[0].buttons, 1);
  EXPECT_EQ(box_.boxes[0].button1, c.button);
  // Two endings: either the class ends as with EndClass, with a window reset, an end report and a
  // wait before the exit, or the process exits straight away and the window is never reset.
  if (c.endsClass) {
    EXPECT_TRUE(window_->Called("ResetAfterClass"));
    EXPECT_FALSE(drive_->classStarted());
    // The end report's reply ends the process two seconds later.
    ASSERT_TRUE(RunUntil(
        *loop_, [&] { return !process_.exits.empty(); }, 10s));
    EXPECT_EQ(process_.events, (std::vector<std::string>{"wait:2000", "exit:1"}));
  } else {
    EXPECT_EQ(process_.events, std::vector<std::string>{"exit:1"});
    EXPECT_FALSE(window_->Called("ResetAfterClass"));
  }
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return Logged("heartbeat-code=" + std::to_string(c.code)); }, 10s));
}

// The last argument names each case after its code, for example "Code13", so a single one can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(
    Codes,
    RoomSyncCodeTest,
    testing::Values(
        SyncCase{13, "直播上课断开了", "由于网络不稳定或者断开超过20分钟，导致上课中断，请结束上课",
                 "结束上课", true},
        SyncCase{14, "直播已结束", "该上课已经结束了，请关闭直播窗口", "关闭直播", true},
        SyncCase{15, "直播被管理员中断", "该直播已被管理员中断，请关闭直播窗口", "关闭直播", true},
        SyncCase{20, "直播上课断开了", "由于网络不稳定或者断开，导致上课中断，请重新上课",
                 "重新上课", false}),
    [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// The RTMP server stopped, or frozen without closing (its system still takes data into
// its buffers), without a reconnect window ([Publish] ReconnectSeconds=0): the
// publishing failure box, once, and the process ends, within 15 s.
class RoomRtmpFaultTest : public RoomControllerTest, public testing::WithParamInterface<bool> {};

TEST_P(RoomRtmpFaultTest, ShowsTheBoxOnceAndEndsTheProcess) {
  const bool freeze = GetParam();
  // Written before StartTheClass, which calls Init, so the controller is set up with the reconnect
  // window already at 0.
  ASSERT_TRUE(WriteSetting(kPublishSection, kReconnectSecondsKey, "0"));
  StartTheClass();
  const std::string recording = rtmp_->RecordingPath("lesson-1001");
  // The fault must hit a class that is really publishing, so the test first waits until data has
  // reached the recording.
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return FileSize(recording) > 20000; }, 15s));
  // A stopped server closes its connections, while a frozen one keeps them open and silent; both
  // must end in the same single box and exit.
  if (freeze)
    ASSERT_TRUE(rtmp_->Freeze());
  else
    rtmp_->Stop();
  auto faultAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUntil(
      *loop_, [&] { return !process_.exits.empty(); }, 15s));
  std::printf("the class ended %.1f s after the fault\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - faultAt).count());
  RunFor(*loop_, 500ms);  // later failures must not bring a second box
  rtmp_->Thaw();
  ASSERT_EQ(box_.boxes.size(), 1u);
  EXPECT_EQ(box_.boxes[0].title, "直播上课断开了(推流失败)");
  EXPECT_EQ(box_.boxes[0].text, "由于网络不稳定或者断开，导致上课中断，请重新上课");
  EXPECT_EQ(box_.boxes[0].button1, "重新上课");
  EXPECT_EQ(process_.events, std::vector<std::string>{"exit:1"});
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return Logged("OnRtmpSendFailed"); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(RtmpServer,
                         RoomRtmpFaultTest,
                         testing::Values(false, true),
                         [](const auto& info) {
                           // false stops the server and gives "GoneMidClass"; true freezes it and
                           // gives "FrozenMidClass".
                           return info.param ? "FrozenMidClass" : "GoneMidClass";
                         });

// Checks the wiring between the stages without entering a room. The source of the current class
// mode carries the observer "other", and the combined picture feeds "x264" and, except in desktop
// mode, "preview". The steps build on each other, so their order cannot be changed freely.
TEST_F(RoomControllerTest, ClassModesAttachAndPauseTheRightSources) {
  drive_->Init();
  auto& desktop = drive_->desktopSource();
  auto& presentation = drive_->presentationSource();
  auto& combine = drive_->combine();
  EXPECT_EQ(desktop.state(), StageControl::kPaused);
  EXPECT_EQ(presentation.state(), StageControl::kPaused);
  EXPECT_TRUE(combine.HasObserver("x264"));
  EXPECT_TRUE(combine.HasObserver("preview"));
  EXPECT_TRUE(drive_->camera().HasObserver("cam"));
  EXPECT_TRUE(drive_->camera().HasObserver("camshow"));
  EXPECT_TRUE(drive_->microphone().HasObserver("audioedit"));

  drive_->ChangeClassMode(kClassModeDesktop);
  EXPECT_EQ(drive_->GetClassMode(), kClassModeDesktop);
  EXPECT_TRUE(desktop.HasObserver("other"));
  // In desktop mode the live preview is detached from the combined picture and the window is told
  // to show a static one; leaving the mode reverses both.
  EXPECT_FALSE(combine.HasObserver("preview"));
  EXPECT_EQ(desktop.state(), StageControl::kRunning);
  EXPECT_EQ(combine.mode(), SourceCombine::kDesktop);
  EXPECT_TRUE(window_->Called("StaticPreview:on"));

  drive_->SetPreviewMode(kClassModeDesktop);
  drive_->ChangeClassMode(kClassModePresentation);
  EXPECT_FALSE(desktop.HasObserver("other"));
  // The desktop source has two reasons to run, the class mode and the preview tab. The mode has
  // moved on, but the tab still needs it; once the tab changes too, below, it pauses.
  EXPECT_EQ(desktop.state(), StageControl::kRunning);  // its preview tab shows
  EXPECT_TRUE(presentation.HasObserver("other"));
  EXPECT_EQ(presentation.state(), StageControl::kRunning);
  EXPECT_TRUE(combine.HasObserver("preview"));
  EXPECT_TRUE(window_->Called("StaticPreview:off"));

  drive_->SetPreviewMode(kClassModePresentation);  // leaving the desktop tab pauses it
  EXPECT_EQ(desktop.state(), StageControl::kPaused);

  drive_->SetCameraEnabled(false);
  // Makes sure no such call was recorded earlier; only then does finding it after the switch to
  // camera mode prove that the mode change caused it.
  EXPECT_FALSE(window_->Called("CameraSwitch:on"));
  drive_->ChangeClassMode(kClassModeCamera);
  EXPECT_FALSE(presentation.HasObserver("other"));
  // The preview tab is still the presentation's, yet its source pauses: unlike the desktop source,
  // it is not kept running by its tab here.
  EXPECT_EQ(presentation.state(), StageControl::kPaused);
  EXPECT_TRUE(combine.HasObserver("preview"));
  EXPECT_TRUE(drive_->camera().IsEnabled());        // camera mode switches the camera on
  EXPECT_TRUE(window_->Called("CameraSwitch:on"));  // and the window's switch follows
  EXPECT_EQ(combine.mode(), SourceCombine::kCamera);

  drive_->ChangeClassMode(kClassModeNone);
  EXPECT_EQ(drive_->GetClassMode(), kClassModeNone);
  EXPECT_TRUE(RunUntil(
      *loop_, [&] { return Logged("changeclassmode-3"); }, 10s));
}

TEST_F(RoomControllerTest, MissingRememberedCameraFallsBackToTheFirst) {
  DeviceMap cameras;
  // The test devices must supply at least one camera, or cameras.begin() below would have nothing
  // to point at.
  ASSERT_GT(EnumerateDevices(DeviceCategory::kVideoInput, cameras), 0u);
  // Has to be stored before Init, which picks the camera. The key is spelled "VedioID" here, and a
  // corrected spelling would name a different setting.
  ASSERT_TRUE(WriteSetting("Device", "VedioID", "/dev/no-such-camera"));
  drive_->Init();
  // "First" means first in the order of the DeviceMap, the entry at begin(). The remaining checks
  // show that the capture size, bit rate and sample rate hold their values although the remembered
  // device is gone.
  EXPECT_EQ(drive_->videoSettings().deviceId, cameras.begin()->first);
  EXPECT_EQ(drive_->videoSettings().captureWidth, 640u);
  EXPECT_EQ(drive_->videoSettings().bitRate, 400u);
  EXPECT_EQ(drive_->audioSettings().sampleRate, 32000u);
}

TEST_F(RoomControllerTest, WithoutAnyCameraInitFinishesAndCameraModeWorks) {
  // Undoes what SetUp set, so real devices are listed. The next test's SetUp sets the variable
  // again.
  unsetenv("VELTRANO_FAKE_DEVICES");
  DeviceMap cameras;
  // The case needs a machine without a camera; with one attached it cannot be produced, so the
  // test is skipped rather than failed.
  if (EnumerateDevices(DeviceCategory::kVideoInput, cameras) != 0)
    GTEST_SKIP() << "this machine has a camera";
  drive_->Init();
  // An empty device id is the expected result when nothing was found; Init must still build the
  // window, and choosing camera mode must still take effect.
  EXPECT_TRUE(drive_->videoSettings().deviceId.empty());
  drive_->ChangeClassMode(kClassModeCamera);
  EXPECT_EQ(drive_->GetClassMode(), kClassModeCamera);
  EXPECT_TRUE(window_->Called("Build"));
}

}  // namespace
