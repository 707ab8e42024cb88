// A class given from the room window on the real room controller: the teacher picks
// the desktop mode, starts the class, the stream reaches the RTMP server (decoded with
// ffmpeg to check what was published), and stops it; the process would end 2 s after
// the end reply. The entrance reply points the push address at a private RTMP server.
#include <gtest/gtest.h>

#include <algorithm>

#include "room_class_fixture.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;
using namespace UIControl;

TEST_F(RoomClassTest, DesktopClassIsPublishedFromTheWindowAndEndsWithTheEndReply) {
  // A known picture on the desktop: a magenta window in the top-left corner.
  auto marker = AddControl<FillControl>(nullptr, kFillControl, "marker", "inherite");
  marker->SetColor(255, 0, 255);
  HostWindow markerWindow;
  markerWindow.GetAdapter()->SetRoot(marker.get());
  ASSERT_TRUE(markerWindow.Create(0, {0, 0, 420, 300}, "marker"));

  room_ = std::make_unique<UIRoomMain>(MakeRoomServices(drive_.get()));
  drive_->SetRoomUi(room_.get(), room_.get());
  drive_->Init();
  ASSERT_TRUE(service().SetScenario("entrance", "body", EntranceBody()));
  ASSERT_TRUE(drive_->EnterRoom("1004", "201"));
  ASSERT_TRUE(RunUntil([&] { return room_->window().IsWindowVisible(); }, 15s));
  EXPECT_EQ(room_->titleText()->GetText(), "有理数的乘法");
  WaitSettled();
  markerWindow.ShowWindow(true);
  markerWindow.MoveWindow(0, 0);
  ASSERT_TRUE(RunUntil([&] { return ScreenPixel(60, 60) == 0xFF00FF; }));

  // Desktop tab, "确定" on its begin button.
  ASSERT_TRUE(Clicked("Select_DskIcon"));
  ASSERT_TRUE(RunUntil([&] { return drive_->GetPreviewMode() == 2; }));
  auto answer = AnswerNextBox(2, 0);
  ASSERT_TRUE(Clicked("DskBeginBtn"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return drive_->GetClassMode() == 2; }));
  EXPECT_TRUE(room_->right().desktopPreview()->IsVisible());
  EXPECT_TRUE(RunUntil([&] { return Logged("changeclassmode-2"); }));

  ASSERT_TRUE(RunUntil([&] { return room_->bottom().startButton()->IsEnabled(); }));
  ASSERT_TRUE(Clicked("roombottom_start"));
  ASSERT_TRUE(RunUntil([&] { return drive_->classStarted(); }, 15s));
  EXPECT_TRUE(RunUntil([&] { return Logged("beginclasssucc"); }));
  EXPECT_TRUE(room_->bottom().stopButton()->IsVisible());
  EXPECT_TRUE(room_->syncRunning());

  // Four seconds of the class's pictures recorded, then "确定下课".
  const std::string recording = rtmp_->RecordingPath("class");
  ASSERT_TRUE(WaitRecorded(4)) << rtmp_->Logs();
  answer = AnswerNextBox(3, 0);
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 15s));
  EXPECT_EQ(events_, (std::vector<std::string>{"wait:2000", "exit:1"}));
  EXPECT_TRUE(RunUntil([&] { return Logged("endclass succ"); }));
  EXPECT_FALSE(room_->window().IsWindowVisible());  // reset after class hides it

  // What was published: H.264 640 × 360 and AAC; the magenta corner is in a frame.
  rtmp_->Stop();
  std::string streams = Output({"ffprobe", "-v", "error", "-show_entries",
                                "stream=codec_name,width,height", "-of", "csv=p=0", recording});
  EXPECT_NE(streams.find("h264,640,360"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
  // The mean colour of an 8 × 8 block inside the corner's picture (x 20..28 of 210),
  // three seconds into the stream: the marker was shown before the class began. (The
  // end of the file is no place to look: a slow machine's pictures trail its sound.)
  RgbBlock corner = Frame(3, 20, 20, 8, 8);
  ASSERT_FALSE(corner.empty());
  const long mean = corner.Mean();
  EXPECT_GT((mean >> 16) & 0xFF, 200) << std::hex << mean;
  EXPECT_LT((mean >> 8) & 0xFF, 60) << std::hex << mean;
  EXPECT_GT(mean & 0xFF, 200) << std::hex << mean;
}

}  // namespace
}  // namespace screens::testing
