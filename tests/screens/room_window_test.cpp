// The room window on a real X server with real input, on a recording room controller:
// the class clock, start and stop with their boxes, the switches, the class-mode area's
// tabs, begin buttons and presentation page, the loading animation, the network tip,
// the camera corner, the teacher's name beside the level meter and the chat column.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/stage/data_buffer.h"
#include "room_window_fixture.h"
#include "screens/class_clock.h"
#include "screens/room_right.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/web_browser_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;
using namespace UIControl;

TEST(ClassClockTest, TextAndStartButtonFromTheLessonStartAndTheClassStart) {
  const long long now = 1'800'000'000;
  struct Case {
    long long lessonStart, classStart;
    bool show;
    std::string text;
    bool highlight;
  } cases[] = {
      {0, 0, false, "", false},
      {now + 86401, 0, true, "距离上课时间大于1天", false},
      {now + 86400, 0, true, "距离上课还有 24:00:00", false},
      {now + 3725, 0, true, "距离上课还有 01:02:05", false},
      {now + 1, 0, true, "距离上课还有 00:00:01", false},
      {now, 0, true, "请点击按钮开始上课", true},
      {now - 600, 0, true, "请点击按钮开始上课", true},
      {now - 600, now - 3661, true, "已经上课 01:01:01", false},
      {now - 600, now + 5, true, "已经上课 00:00:00", false},  // the clock went back
  };
  for (const Case& c : cases) {
    ClassClock clock = ClassClockAt(now, c.lessonStart, c.classStart);
    EXPECT_EQ(clock.show, c.show) << c.text;
    EXPECT_EQ(clock.text, c.text);
    EXPECT_EQ(clock.highlight, c.highlight) << c.text;
  }
}

class RoomWindowUiTest : public RoomWindowTest {
 protected:
  RoomBottom& bottom() { return room_->bottom(); }
  TopModalSelect& area() { return room_->modeArea(); }
  UIControlBase* Control(const std::string& name) { return FindControl(room_->window(), name); }
  bool Shown(const std::string& name) {
    UIControlBase* control = Control(name);
    return control && control->IsVisible();
  }
  // The class is confirmed by the service (the real start report).
  void StartClassAtTheService() {
    ASSERT_TRUE(room_client_->Start());
    ASSERT_TRUE(RunUntil([&] { return room_->classStart() != 0; }));
  }
};

TEST_F(RoomWindowUiTest, ClockCountsDownLightsStartAtTheLessonStartThenCountsTheClass) {
  OpenWindow();
  room_->SetLessonStart(clock_.now + 2);
  EXPECT_EQ(bottom().clockText()->GetText(), "距离上课还有 00:00:02");
  EXPECT_FALSE(bottom().startButton()->IsEnabled());
  clock_.now += 1;  // the clock timer ticks every second
  EXPECT_TRUE(RunUntil([&] { return bottom().clockText()->GetText() == "距离上课还有 00:00:01"; }));
  EXPECT_FALSE(bottom().startButton()->IsEnabled());
  clock_.now += 1;
  ASSERT_TRUE(RunUntil([&] { return bottom().startButton()->IsEnabled(); }));
  EXPECT_EQ(bottom().clockText()->GetText(), "请点击按钮开始上课");

  ASSERT_TRUE(Clicked("roombottom_start"));
  ASSERT_TRUE(RunUntil([&] { return control_.Count("BeginClass") == 1; }));
  EXPECT_FALSE(bottom().startButton()->IsEnabled());

  StartClassAtTheService();
  EXPECT_TRUE(bottom().stopButton()->IsVisible());
  EXPECT_FALSE(bottom().startButton()->IsVisible());
  EXPECT_EQ(bottom().clockText()->GetText(), "已经上课 00:00:00");
  clock_.now += 65;
  EXPECT_TRUE(RunUntil([&] { return bottom().clockText()->GetText() == "已经上课 00:01:05"; }));
}

TEST_F(RoomWindowUiTest, RefusedStartBringsTheStartButtonBack) {
  OpenWindow();
  room_->SetLessonStart(clock_.now - 10);
  ASSERT_TRUE(service().SetScenario("start", "code", "9", 1, "不能开始"));
  ASSERT_TRUE(room_client_->Start());
  ASSERT_TRUE(RunUntil([&] { return bottom().startButton()->IsEnabled(); }));
  EXPECT_TRUE(bottom().startButton()->IsVisible());
  EXPECT_FALSE(bottom().stopButton()->IsVisible());
  EXPECT_EQ(room_->classStart(), 0);
}

TEST_F(RoomWindowUiTest, StopAsksAndEachAnswerDoesItsPart) {
  OpenWindow();
  room_->SetLessonStart(clock_.now - 10);
  StartClassAtTheService();
  ASSERT_TRUE(bottom().stopButton()->IsVisible());

  // "取消": nothing.
  auto answer = AnswerNextBox(3, 2);
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer), 0);
  EXPECT_TRUE(RunUntil([&] { return ModalDepth() == 0; }));
  EXPECT_EQ(control_.Count("EndClass"), 0);
  EXPECT_TRUE(endedWith_.empty());

  // "重新上课": the process ends at once with 1, nothing reported.
  answer = AnswerNextBox(3, 1);
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return !endedWith_.empty(); }));
  EXPECT_EQ(endedWith_, std::vector<int>{1});
  EXPECT_EQ(control_.Count("EndClass"), 0);

  // "确定下课": the stop button is disabled and the class ends.
  answer = AnswerNextBox(3, 0);
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return control_.Count("EndClass") == 1; }));
  EXPECT_FALSE(bottom().stopButton()->IsEnabled());
}

TEST_F(RoomWindowUiTest, CloseEndsAtOnceBeforeTheClassAndAsksWhileItRuns) {
  OpenWindow();
  room_->SetLessonStart(clock_.now + 600);
  ASSERT_TRUE(Clicked("closebtn"));
  ASSERT_TRUE(RunUntil([&] { return control_.Count("EndClass") == 1; }));
  EXPECT_EQ(ModalDepth(), 0);  // no question

  room_->SetLessonStart(clock_.now - 10);
  StartClassAtTheService();
  auto answer = AnswerNextBox(3, 0);
  ASSERT_TRUE(Clicked("closebtn"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return control_.Count("EndClass") == 2; }));
  EXPECT_TRUE(bottom().stopButton()->IsEnabled());  // the close button's way
}

TEST_F(RoomWindowUiTest, MicrophoneSwitchAsksOnlyWhileAClassModeIsChosen) {
  OpenWindow();
  ButtonControl* mic = bottom().micSwitch();
  ASSERT_TRUE(Clicked(mic));  // no mode chosen: no question
  ASSERT_TRUE(RunUntil([&] { return control_.Count("Mic:off") == 1; }));
  EXPECT_EQ(mic->GetImagePath(ButtonControl::kNormal), Skin("audio_switch_off.png"));
  ASSERT_TRUE(Clicked(mic));  // turning it on never asks
  ASSERT_TRUE(RunUntil([&] { return control_.Count("Mic:on") == 1; }));

  control_.classMode = 2;
  auto answer = AnswerNextBox(2, 1);  // "取消" leaves it on
  ASSERT_TRUE(Clicked(mic));
  EXPECT_EQ(WaitChild(*answer), 0);
  EXPECT_TRUE(RunUntil([&] { return ModalDepth() == 0; }));
  EXPECT_TRUE(bottom().micOn());
  EXPECT_EQ(control_.Count("Mic:off"), 1);

  answer = AnswerNextBox(2, 0);
  ASSERT_TRUE(Clicked(mic));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return control_.Count("Mic:off") == 2; }));
  EXPECT_FALSE(bottom().micOn());
}

TEST_F(RoomWindowUiTest, CameraStaysOnInCameraModeAndTheSwitchFollowsTheRealCamera) {
  OpenWindow();
  ButtonControl* camera = bottom().cameraSwitch();
  control_.classMode = 1;
  auto answer = AnswerNextBox(2, 0);
  ASSERT_TRUE(Clicked(camera));
  EXPECT_EQ(WaitChild(*answer), 0);
  EXPECT_TRUE(RunUntil([&] { return ModalDepth() == 0; }));
  EXPECT_TRUE(bottom().cameraOn());
  EXPECT_EQ(control_.Count("Camera:off"), 0);

  control_.classMode = 2;
  ASSERT_TRUE(Clicked(camera));
  ASSERT_TRUE(RunUntil([&] { return control_.Count("Camera:off") == 1; }));
  EXPECT_EQ(camera->GetImagePath(ButtonControl::kNormal), Skin("camera_switch_off.png"));

  // Camera mode switches the camera on at the controller, which tells the window.
  room_->ShowCameraSwitch(true);
  EXPECT_TRUE(bottom().cameraOn());
  EXPECT_EQ(camera->GetImagePath(ButtonControl::kNormal), Skin("camera_switch_on.png"));
  ASSERT_TRUE(Clicked(camera));  // and the next click switches it off, not on
  EXPECT_TRUE(RunUntil([&] { return control_.Count("Camera:off") == 2; }));
}

TEST_F(RoomWindowUiTest, TabsShowTheirPagesAndBeginButtonsAskBeforeChangingTheMode) {
  OpenWindow();
  EXPECT_EQ(area().tab(), 0);
  EXPECT_EQ(control_.Count("Corner:4"), 1);
  EXPECT_EQ(control_.Count("SetPreviewMode:0"), 1);
  EXPECT_FALSE(Control("Select_PptIcon")->IsEnabled());
  // No presentation: only the file button, the lesson title and the hint.
  room_->SetTitle("一元一次方程");
  EXPECT_TRUE(Shown("ppt_default_select"));
  EXPECT_TRUE(Shown("ppt_default_text"));
  EXPECT_FALSE(Shown("PptBeginBtn"));
  EXPECT_FALSE(Shown("Select_PptImage"));
  EXPECT_EQ(room_->titleText()->GetText(), "一元一次方程");

  ASSERT_TRUE(Clicked("Select_DskIcon"));
  ASSERT_TRUE(RunUntil([&] { return control_.Count("SetPreviewMode:2") == 1; }));
  EXPECT_TRUE(Shown("Select_DskShow"));
  EXPECT_TRUE(Shown("DskBeginBtn"));
  EXPECT_FALSE(Shown("ppt_default_select"));
  EXPECT_FALSE(Control("Select_DskIcon")->IsEnabled());
  EXPECT_TRUE(Control("Select_PptIcon")->IsEnabled());
  area().SelectTab(2);  // the tab on show: nothing
  EXPECT_EQ(control_.Count("SetPreviewMode:2"), 1);

  auto answer = AnswerNextBox(2, 1);  // "取消"
  ASSERT_TRUE(Clicked("DskBeginBtn"));
  EXPECT_EQ(WaitChild(*answer), 0);
  EXPECT_TRUE(RunUntil([&] { return ModalDepth() == 0; }));
  EXPECT_EQ(control_.Count("ChangeClassMode:2"), 0);

  answer = AnswerNextBox(2, 0);  // "确定"
  ASSERT_TRUE(Clicked("DskBeginBtn"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return control_.Count("ChangeClassMode:2") == 1; }));
  EXPECT_FALSE(Control("DskBeginBtn")->IsEnabled());
  auto* modeText =
      dynamic_cast<TextControl*>(Control("Select_TopBkg")->FindChildByName("roombottom_time"));
  ASSERT_TRUE(modeText);
  EXPECT_EQ(modeText->GetText(), "当前桌面上课中");
  area().SelectClassMode(2);  // the mode in use: nothing
  EXPECT_EQ(control_.Count("ChangeClassMode:2"), 1);

  ASSERT_TRUE(Clicked("Select_CamIcon"));
  ASSERT_TRUE(RunUntil([&] { return control_.Count("SetPreviewMode:1") == 1; }));
  EXPECT_TRUE(Shown("Select_CamShow"));
  EXPECT_TRUE(Shown("CamBeginBtn"));
  EXPECT_TRUE(Control("CamBeginBtn")->IsEnabled());
  EXPECT_FALSE(Shown("Select_DskShow"));
}

TEST_F(RoomWindowUiTest, LessonPicturesShowThePageAndMakePresentationTheModeWithoutAQuestion) {
  OpenWindow();
  std::vector<std::string> pictures;
  for (int page = 1; page <= 3; ++page)
    pictures.push_back(service().baseUrl() + "/pic/page/1001/" + std::to_string(page) + ".png");
  ASSERT_TRUE(ppt_->LoadPictures(pictures));
  ASSERT_TRUE(RunUntil([&] { return Shown("Select_PptImage"); }, 20s));
  auto* page = dynamic_cast<ImageControl*>(Control("Select_PptImage"));
  EXPECT_TRUE(page->HasPicture());
  std::string first;
  ppt_->GetCurrentPage(&first);
  EXPECT_EQ(page->GetImage(), first);
  EXPECT_EQ(control_.Count("ChangeClassMode:0"), 1);
  EXPECT_TRUE(Shown("PptBeginBtn"));
  EXPECT_FALSE(Control("PptBeginBtn")->IsEnabled());
  EXPECT_FALSE(Shown("ppt_default_select"));
  EXPECT_FALSE(area().animating());

  // The arrow keys turn the pages while the presentation tab shows.
  ASSERT_TRUE(Xdo({"search", "--name", "^朗星台直播工具$", "windowactivate", "--sync", "%1"}));
  ASSERT_TRUE(Key("Right"));
  EXPECT_TRUE(RunUntil([&] { return ppt_->GetCurrentPage() == 2; }));
  std::string second;
  ppt_->GetCurrentPage(&second);
  EXPECT_EQ(page->GetImage(), second);

  // A load while another mode is in use leaves the mode alone.
  area().SelectClassMode(2);
  ASSERT_TRUE(ppt_->LoadPictures(pictures));
  ASSERT_TRUE(RunUntil([&] { return !ppt_->IsBusy() && !area().animating(); }, 20s));
  EXPECT_EQ(control_.classMode, 2);
  EXPECT_EQ(control_.Count("ChangeClassMode:0"), 1);
}

TEST_F(RoomWindowUiTest, LoadingAnimationGoesThroughTwelveFramesAndStopsWhenALoadGivesNoPage) {
  OpenWindow();
  area().OnPptBeginLoad(ppt_.get());
  EXPECT_TRUE(area().animating());
  EXPECT_TRUE(Shown("pptloadanis"));
  auto* picture = dynamic_cast<ImageControl*>(Control("pptloadanis"));
  // The real 100 ms timer moves it on.
  EXPECT_TRUE(RunUntil([&] { return area().animationFrame() != 1; }, 2s));
  area().StopAnimation();
  area().StartAnimation();
  std::vector<int> frames;
  for (int tick = 0; tick < 13; ++tick) {
    area().FilterMessage(room_->window().GetHwnd(), kWmTimer, area().AnimationTimerId(), 0);
    frames.push_back(area().animationFrame());
    EXPECT_EQ(picture->GetImage(), Skin("pptload" + std::to_string(frames.back()) + ".png"));
  }
  EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}));
  area().StopAnimation();

  // A damaged file: the load ends with no page, and the animation stops all the same.
  std::string broken = home_->Sub("broken.pptx");
  std::ofstream(broken) << "this is not a presentation";
  ASSERT_TRUE(ppt_->LoadPresentation(broken));
  EXPECT_TRUE(area().animating());
  ASSERT_TRUE(RunUntil([&] { return !ppt_->IsBusy(); }, 180s));
  EXPECT_FALSE(area().animating());
  EXPECT_FALSE(Shown("pptloadanis"));
  EXPECT_TRUE(Shown("ppt_default_select"));
  EXPECT_EQ(control_.Count("ChangeClassMode:0"), 0);
}

TEST_F(RoomWindowUiTest, ThreeFailedSyncsInARowShowTheNetworkTipForThreeSeconds) {
  OpenWindow();
  // Counting: a success or a service code in between starts again.
  struct Step {
    int code;
    bool tip;
  } steps[] = {{-2, false}, {-1, false}, {0, false},  {-3, false},
               {-2, false}, {14, false}, {-2, false}, {-2, false}};
  for (const Step& step : steps) {
    room_->OnFinish(room_client_.get(), kRoomSync, step.code, "");
    EXPECT_EQ(room_->networkTip()->IsVisible(), step.tip) << step.code;
  }
  room_->HideNetworkTip();

  // Real syncs on the shortened period, each refused by the HTTP server. The tip came
  // after the last look that found it hidden and went before the first look that finds
  // it hidden again, so the time between those two looks is at least as long as it
  // showed, however late a loaded machine lets the loop look.
  ASSERT_TRUE(service().SetScenario("sync", "http", "500", 3));
  room_->StartSyncTimer();
  auto lastSeenHidden = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUntil(
      [&] {
        if (room_->networkTip()->IsVisible())
          return true;
        lastSeenHidden = std::chrono::steady_clock::now();
        return false;
      },
      15s));
  room_->StopSyncTimer();
  EXPECT_EQ(room_->syncFailures(), 0u);
  ASSERT_TRUE(RunUntil([&] { return !room_->networkTip()->IsVisible(); }, 6s));
  EXPECT_GE(std::chrono::steady_clock::now() - lastSeenHidden, 2900ms);
}

TEST_F(RoomWindowUiTest, CornerChoiceGoesToTheControllerAndClosesThePanel) {
  OpenWindow();
  EXPECT_EQ(room_->right().corner(), 4);
  ASSERT_TRUE(Clicked("roomright_campos"));
  ASSERT_TRUE(RunUntil([&] { return room_->right().cornerPanel()->IsVisible(); }));
  ASSERT_TRUE(Clicked("roomright_campos_sel_lefttop"));
  ASSERT_TRUE(RunUntil([&] { return control_.Count("Corner:1") == 1; }));
  EXPECT_FALSE(room_->right().cornerPanel()->IsVisible());
  EXPECT_FALSE(Control("roomright_campos_sel_lefttop")->IsEnabled());
  EXPECT_TRUE(Control("roomright_campos_sel_rightbottom")->IsEnabled());
  // The chosen corner again: still sent.
  room_->right().SelectCorner(1);
  EXPECT_EQ(control_.Count("Corner:1"), 2);
}

// The band at the top of the right column (the teacher's name, the microphone meter,
// the "摄像头位置" button) as the screen shows it.
struct HeadPicture {
  cairo_surface_t* surface = nullptr;
  ~HeadPicture() {
    if (surface)
      cairo_surface_destroy(surface);
  }
  bool Ok() const { return surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(surface); }
  int Height() const { return cairo_image_surface_get_height(surface); }
  std::uint32_t Rgb(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // True when column `x` holds a pixel of text (dark grey on the white band).
  bool Inked(int x) const {
    for (int y = 0; y < Height(); ++y) {
      const std::uint32_t rgb = Rgb(x, y);
      if (((rgb >> 16) & 0xFF) < 0xA0 && ((rgb >> 8) & 0xFF) < 0xA0 && (rgb & 0xFF) < 0xA0)
        return true;
    }
    return false;
  }
};

// A nickname too long for its place ends in "…" before the microphone meter: the meter,
// the band beside it and the "摄像头位置" button look exactly as with a short name.
TEST_F(RoomWindowUiTest, ALongNicknameEndsBeforeTheMicrophoneMeter) {
  const std::string longName = "一位名字非常非常非常长的数学老师（高级教师）Mathematics Teacher";
  auto shoot = [&](const std::string& name, HeadPicture* picture) {
    roomUser_->SetMemberName(name);
    room_.reset();
    OpenWindow();
    auto* text = dynamic_cast<TextControl*>(Control("roomright_name"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetText(), name);
    const Rect head = Control("roomright_bkg")->GetRect();
    const Rect window = room_->window().GetScreenRect();
    const std::string path = home_->Sub("head.png");
    ASSERT_TRUE(Screenshot(Rect{window.left + head.left, window.top + head.top,
                                window.left + head.right, window.top + head.bottom},
                           path));
    picture->surface = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_TRUE(picture->Ok());
  };
  HeadPicture shortHead, longHead;
  ASSERT_NO_FATAL_FAILURE(shoot("王老师", &shortHead));
  ASSERT_NO_FATAL_FAILURE(shoot(longName, &longHead));
  ASSERT_EQ(longHead.Width(), shortHead.Width());
  ASSERT_EQ(longHead.Height(), shortHead.Height());

  // The long name is drawn up to near its end, further than the short one...
  const int nameEnd = RoomRight::kMeterLeft - RoomRight::kNameGap;
  int shortEnd = 0, longEnd = 0;
  for (int x = 0; x < nameEnd; ++x) {
    shortEnd = shortHead.Inked(x) ? x : shortEnd;
    longEnd = longHead.Inked(x) ? x : longEnd;
  }
  EXPECT_GT(longEnd, shortEnd + 30);
  EXPECT_GT(longEnd, nameEnd - 16);
  // ...and nothing of it from there on.
  int differing = 0;
  for (int y = 0; y < longHead.Height(); ++y)
    for (int x = nameEnd; x < longHead.Width(); ++x)
      differing += longHead.Rgb(x, y) != shortHead.Rgb(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(RoomWindowUiTest, LevelMeterFollowsTheMicrophoneAtMostEveryHundredMilliseconds) {
  OpenWindow();
  ASSERT_EQ(control_.audioName, "RoomRightAudio");
  ASSERT_TRUE(control_.audio);
  auto block = [](std::int16_t value) {
    std::vector<std::int16_t> samples(640, value);
    for (std::size_t i = 1; i < samples.size(); i += 2)
      samples[i] = static_cast<std::int16_t>(-value);
    DataBufferRef buffer(new DataBuffer(samples.data(), samples.size() * 2));
    return buffer;
  };
  auto width = [&] { return room_->right().meter()->GetRect().Width(); };
  control_.audio->OnNewSource("RoomRightAudio", block(0));
  ASSERT_TRUE(RunUntil([&] { return width() == 2; }));          // silence: 2 px
  control_.audio->OnNewSource("RoomRightAudio", block(32767));  // within 100 ms: ignored
  tick_ += 99;
  control_.audio->OnNewSource("RoomRightAudio", block(32767));  // still within
  RunFor(200ms);
  EXPECT_EQ(width(), 2);
  tick_ += 1;
  control_.audio->OnNewSource("other", block(32767));  // another name: not counted
  RunFor(100ms);
  EXPECT_EQ(width(), 2);
  control_.audio->OnNewSource("RoomRightAudio", block(32767));
  ASSERT_TRUE(RunUntil([&] { return width() == 53; }));  // full scale
}

TEST_F(RoomWindowUiTest, ChatPageOfTheEntranceShowsInTheRightColumn) {
  OpenWindow();
  ASSERT_TRUE(room_client_->Entrance());
  auto* chat = room_->right().chat();
  ASSERT_TRUE(RunUntil([&] { return chat->HasView(); }, 10s));
  EXPECT_TRUE(RunUntil([&] { return RequestCount("/chat/1001") == 1; }, 20s));
  Rect column = chat->GetRect();
  // The chat page of the local service is painted in its marker colour.
  EXPECT_TRUE(RunUntil(
      [&] {
        return WindowPixel(room_->window(), column.left + 40, column.bottom - 40) == 0x2E8B57;
      },
      30s))
      << std::hex << WindowPixel(room_->window(), column.left + 40, column.bottom - 40);
  EXPECT_EQ(chat->CurrentAddress(), service().baseUrl() + "/chat/1001");
  // Pages may not open windows of their own; short addresses are ignored.
  EXPECT_EQ(chat->Navigate("abc"), 0);
}

TEST_F(RoomWindowUiTest, AChatAddressThatIsNotAWebAddressLeavesTheColumnEmpty) {
  OpenWindow();
  std::string secret = home_->Sub("secret.html");
  std::ofstream(secret) << "<html><body style='background:#2E8B57'>secret</body></html>";
  std::string body = R"({"retCode":"0","retMsg":"ok","videoPushUrl":"rtmp://127.0.0.1:1/live/x",)"
                     R"("videoChatUrl":"file://)" +
                     secret +
                     R"(","lessonPictures":[],)"
                     R"("lessonInfo":{"lessonId":"1001","lessonTitle":"t","startTime":"1"}})";
  ASSERT_TRUE(service().SetScenario("entrance", "body", body));
  int finished = 0;
  struct Counter : DefaultRoomEvent {
    int* count;
    void OnFinish(VirtualRoom*, int kind, int code, const std::string&) override {
      if (kind == kRoomEntrance && code == 0)
        ++*count;
    }
  } counter;
  counter.count = &finished;
  room_client_->AddHandler("zcounter", &counter);
  ASSERT_TRUE(room_client_->Entrance());
  ASSERT_TRUE(RunUntil([&] { return finished == 1; }, 10s));
  room_client_->RemoveHandler("zcounter");
  EXPECT_EQ(room_client_->GetChatUrl(), "file://" + secret);
  EXPECT_FALSE(room_->right().chat()->HasView());
  EXPECT_FALSE(room_->right().ShowChat("FILE://" + secret));
  EXPECT_TRUE(room_->right().chat()->PendingAddress().empty());
}

}  // namespace
}  // namespace screens::testing

namespace screens::testing {
namespace {

// The window in each tab, as the teacher sees it; with VT_UPDATE_REFERENCES=1 the
// pictures are written to docs/ too.
TEST_F(RoomWindowUiTest, EachTabShowsWhatItsModePublishes) {
  OpenWindow();
  room_->SetTitle("一元一次方程");
  room_->SetLessonStart(clock_.now - 60);
  std::vector<std::string> pictures;
  for (int page = 1; page <= 3; ++page)
    pictures.push_back(service().baseUrl() + "/pic/page/1001/" + std::to_string(page) + ".png");
  ASSERT_TRUE(ppt_->LoadPictures(pictures));
  ASSERT_TRUE(RunUntil([&] { return Shown("Select_PptImage"); }, 20s));
  // The camera tab's picture in docs/ comes from a camera class on the real controller
  // (RoomModesTest): here, without a camera feed, its stage stays grey.
  struct Shot {
    const char* tab;
    const char* file;
    bool toDocs;
  } shots[] = {{"Select_PptIcon", "room_presentation.png", true},
               {"Select_CamIcon", "room_camera.png", false},
               {"Select_DskIcon", "room_desktop.png", true}};
  Rect stage = Control("Select_PptRender")->GetRect();
  for (const Shot& shot : shots) {
    ASSERT_TRUE(Clicked(shot.tab));
    ASSERT_TRUE(RunUntil([&] { return !Control(shot.tab)->IsEnabled(); }));
    RunFor(300ms);
    // The stage shows the page, the desktop picture or the camera box, never the
    // page background.
    EXPECT_NE(WindowPixel(room_->window(), stage.left + 100, stage.top + 200), 0xF2F2F2)
        << shot.file;
    std::string path = dir_.Sub(shot.file);
    ASSERT_TRUE(Screenshot(room_->window(), path));
    if (shot.toDocs && std::getenv("VT_UPDATE_REFERENCES")) {
      std::filesystem::path docs = std::filesystem::path(VT_REFERENCE_DIR) / "../../../docs";
      std::filesystem::copy_file(path, docs / shot.file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
}  // namespace screens::testing
