// Classes in camera and presentation mode given from the room window on the real room
// controller with the test camera (a moving bar pattern), checked in the published
// stream decoded with ffmpeg: the moving camera in camera mode, which the camera switch
// cannot turn off; the camera box in the chosen corner of a desktop class; the lesson's
// first page in a presentation class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "room_class_fixture.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/image_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;
using namespace UIControl;

// Colours of the test camera's bars as they come out of the stream.
constexpr long kBarYellow = 0xFFFF00;
constexpr long kBarCyan = 0x00FFFF;
constexpr long kBarBlue = 0x0000FF;
constexpr long kMagenta = 0xFF00FF;

bool Near(long colour, long wanted, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(((colour >> shift) & 255) - ((wanted >> shift) & 255)) > tolerance)
      return false;
  }
  return colour >= 0;
}

class RoomModesTest : public RoomClassTest {
 protected:
  UIControlBase* Control(const std::string& name) { return FindControl(room_->window(), name); }

  // The screen's pixels under `control` of the room window.
  RgbBlock OnScreen(UIControlBase* control) {
    Rect window = room_->window().GetScreenRect();
    Rect r = control->GetRect();
    std::string raw = dir_.Sub("screen.rgb");
    char crop[96];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", r.Width(), r.Height(), window.left + r.left,
                  window.top + r.top);
    RgbBlock block;
    if (!RunTool({"import", "-window", "root", "-crop", crop, "-depth", "8", "rgb:" + raw}))
      return block;
    std::string bytes = ReadFile(raw);
    if (bytes.size() != static_cast<std::size_t>(r.Width()) * r.Height() * 3)
      return block;
    block.width = r.Width();
    block.height = r.Height();
    block.rgb.assign(bytes.begin(), bytes.end());
    return block;
  }

  // The begin button of `mode`'s tab, confirmed with "确定" in the real box.
  void BeginMode(const std::string& tab, const std::string& beginButton, int mode) {
    ASSERT_TRUE(Clicked(tab));
    ASSERT_TRUE(RunUntil([&] { return !Control(tab)->IsEnabled(); }));
    auto answer = AnswerNextBox(2, 0);
    ASSERT_TRUE(Clicked(beginButton));
    EXPECT_EQ(WaitChild(*answer), 0);
    ASSERT_TRUE(RunUntil([&] { return drive_->GetClassMode() == mode; }));
  }
};

TEST_F(RoomModesTest, CameraClassPublishesTheMovingCameraThatCannotBeSwitchedOff) {
  Enter(EntranceBody());
  // Switched off before any mode is chosen: no question.
  ButtonControl* cameraSwitch = room_->bottom().cameraSwitch();
  ASSERT_TRUE(Clicked(cameraSwitch));
  ASSERT_TRUE(RunUntil([&] { return !room_->bottom().cameraOn(); }));
  EXPECT_FALSE(drive_->camera().IsEnabled());

  // Camera mode switches it on again, and the switch says so.
  BeginMode("Select_CamIcon", "CamBeginBtn", 1);
  EXPECT_TRUE(drive_->camera().IsEnabled());
  EXPECT_TRUE(room_->bottom().cameraOn());
  EXPECT_EQ(cameraSwitch->GetImagePath(ButtonControl::kNormal), Skin("camera_switch_on.png"));
  // The tab shows the moving camera.
  UIControlBase* view = Control("Select_CamShow");
  RgbBlock first;
  ASSERT_TRUE(RunUntil(
      [&] {
        first = OnScreen(view);
        return first.Share(kBarYellow, 60) > 0.02;
      },
      20s));
  EXPECT_TRUE(RunUntil([&] { return OnScreen(view).Difference(first) > 5; }, 10s));

  StartClass();
  // In camera mode the switch only explains why it stays on.
  auto answer = AnswerNextBox(2, 0);
  ASSERT_TRUE(Clicked(cameraSwitch));
  EXPECT_EQ(WaitChild(*answer), 0);
  EXPECT_TRUE(RunUntil([&] { return ModalDepth() == 0; }));
  EXPECT_TRUE(room_->bottom().cameraOn());
  EXPECT_TRUE(drive_->camera().IsEnabled());

  double after = RecordedSeconds();
  ASSERT_GE(after, 0);
  ASSERT_TRUE(WaitRecorded(after + 3)) << rtmp_->Logs();
  // The window as the teacher sees it in a camera class.
  std::string shot = dir_.Sub("room_camera.png");
  ASSERT_TRUE(Screenshot(room_->window(), shot));
  if (std::getenv("VT_UPDATE_REFERENCES")) {
    std::filesystem::path docs = std::filesystem::path(VT_REFERENCE_DIR) / "../../../docs";
    std::filesystem::copy_file(shot, docs / "room_camera.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EndClass();

  // Two frames a second apart, both after the switch was tried: the camera's bars over
  // the whole picture, and they moved.
  RgbBlock one = Frame(after + 1);
  RgbBlock two = Frame(after + 2);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  for (const RgbBlock* frame : {&one, &two}) {
    EXPECT_GT(frame->Share(kBarYellow, 50), 0.03);
    EXPECT_GT(frame->Share(kBarCyan, 50), 0.03);
    EXPECT_GT(frame->Share(kBarBlue, 50), 0.03);
  }
  EXPECT_GT(one.Difference(two), 5.0);
}

TEST_F(RoomModesTest, LeftTopCornerPutsTheCameraBoxAtTheTopLeftOfADesktopClass) {
  Enter(EntranceBody());
  ASSERT_TRUE(Clicked("roomright_campos"));
  ASSERT_TRUE(RunUntil([&] { return room_->right().cornerPanel()->IsVisible(); }));
  ASSERT_TRUE(Clicked("roomright_campos_sel_lefttop"));
  ASSERT_TRUE(RunUntil([&] { return room_->right().corner() == 1; }));
  BeginMode("Select_DskIcon", "DskBeginBtn", 2);
  StartClass();

  // A known picture on the desktop, over the room window now that nothing more is
  // clicked there: magenta over the top-left 640 × 400 of the 1280 × 800 screen, which
  // is 320 × 180 of the stream.
  auto marker = AddControl<FillControl>(nullptr, kFillControl, "marker", "inherite");
  marker->SetColor(255, 0, 255);
  HostWindow markerWindow;
  markerWindow.GetAdapter()->SetRoot(marker.get());
  ASSERT_TRUE(markerWindow.Create(0, {0, 0, 640, 400}, "marker"));
  markerWindow.ShowWindow(true);
  markerWindow.MoveWindow(0, 0);
  ASSERT_TRUE(RunUntil([&] { return ScreenPixel(600, 360) == kMagenta; }));
  double shown = RecordedSeconds();
  ASSERT_GE(shown, 0);
  ASSERT_TRUE(WaitRecorded(shown + 3)) << rtmp_->Logs();
  EndClass();

  // The camera box is the top-left 160 × 90: the moving bars there, the marker right
  // of it and below it.
  RgbBlock one = Frame(shown + 1, 0, 0, 160, 90);
  RgbBlock two = Frame(shown + 2, 0, 0, 160, 90);
  ASSERT_FALSE(one.empty());
  EXPECT_GT(one.Share(kBarYellow, 50), 0.03);
  EXPECT_GT(one.Share(kBarBlue, 50), 0.03);
  EXPECT_LT(one.Share(kMagenta, 60), 0.2);
  EXPECT_GT(one.Difference(two), 3.0);
  EXPECT_TRUE(Near(Frame(shown + 2, 168, 20, 8, 8).Mean(), kMagenta, 60));
  EXPECT_TRUE(Near(Frame(shown + 2, 20, 98, 8, 8).Mean(), kMagenta, 60));
}

TEST_F(RoomModesTest, PresentationClassPublishesTheLessonsFirstPage) {
  std::vector<std::string> pictures;
  for (int page = 1; page <= 2; ++page)
    pictures.push_back(service().baseUrl() + "/pic/page/1004/" + std::to_string(page) + ".png");
  Enter(EntranceBody(pictures));
  // The pictures load and the first page shows; with no mode chosen the presentation
  // becomes the mode without a question.
  ASSERT_TRUE(RunUntil([&] { return ppt_->GetPageCount() == 2 && !ppt_->IsBusy(); }, 30s));
  ASSERT_TRUE(RunUntil([&] { return Control("Select_PptImage")->IsVisible(); }));
  std::string first;
  ASSERT_EQ(ppt_->GetCurrentPage(&first), 1);
  EXPECT_EQ(dynamic_cast<ImageControl*>(Control("Select_PptImage"))->GetImage(), first);
  EXPECT_EQ(drive_->GetClassMode(), 0);
  EXPECT_EQ(ModalDepth(), 0);
  // The camera box would cover a corner of the page: switched off, which presentation
  // mode allows without a question.
  ASSERT_TRUE(Clicked(room_->bottom().cameraSwitch()));
  ASSERT_TRUE(RunUntil([&] { return !drive_->camera().IsEnabled(); }));

  StartClass();
  ASSERT_TRUE(WaitRecorded(3)) << rtmp_->Logs();
  // The page files leave the data folder with the room: kept aside for the measure.
  std::string second =
      (std::filesystem::path(ppt_->dataFolder()) / PptManager::PictureFileName(pictures[1], 2))
          .string();
  ASSERT_TRUE(std::filesystem::exists(second));
  for (std::string* page : {&first, &second}) {
    const std::string kept = home_->Sub("kept-" + std::filesystem::path(*page).filename().string());
    std::filesystem::copy_file(*page, kept);
    *page = kept;
  }
  EndClass();

  double psnr = Psnr(1.5, first);
  EXPECT_GE(psnr, 30.0);
  // The measure tells pages apart: the second page does not match the stream.
  double other = Psnr(1.5, second);
  EXPECT_GT(other, 0);
  EXPECT_LT(other, psnr - 6) << psnr;
}

}  // namespace
}  // namespace screens::testing
