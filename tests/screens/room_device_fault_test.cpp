// Devices that go away during a class given from the room window on the real room
// controller. The sound server ends (a private PulseAudio server whose microphone the
// class uses): video goes on being published with rising timestamps, nothing asks the
// teacher anything, and the class ends normally. The camera stops delivering: the
// stream goes on without the camera box. The data folder is full (a 4 KiB tmpfs over
// it) or read-only (a read-only bind mount) while the lesson's page pictures download:
// the window's box tells how many pages loaded, no broken picture is left behind, and
// the class goes on.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/settings.h"
#include "platform/image/picture.h"
#include "presentation/ppt_manager.h"
#include "room_fault_fixture.h"
#include "screens/screen_kit.h"
#include "support/pulse_server.h"
#include "support/read_only_folder.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_window.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;

class SoundServerFaultTest : public RoomFaultTest {
 protected:
  void SetUp() override {
    RoomFaultTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(UseOwnSoundServer());
  }
};

TEST_F(SoundServerFaultTest, SoundServerGoneMidClassVideoGoesOnAndTheClassEndsNormally) {
  ASSERT_NO_FATAL_FAILURE(StartDesktopClass());
  ASSERT_EQ(drive_->audioSettings().deviceId, pulse_->MicrophoneId());
  ASSERT_TRUE(WaitRecorded(2.0));
  const double before = RecordedSeconds();

  pulse_->Stop();
  const auto stoppedAt = Clock::now();
  // Video goes on: five more seconds reach the server; no box, the class runs on.
  ASSERT_TRUE(RunUntil([&] { return RecordedSeconds() >= before + 5; }, 40s)) << rtmp_->Logs();
  std::printf("five more seconds of video recorded %.2f s after the sound server ended\n",
              Since(stoppedAt));
  EXPECT_TRUE(drive_->classStarted());
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(ModalDepth(), 0);
  EXPECT_TRUE(room_->window().IsWindowVisible());

  const auto stopAt = Clock::now();
  ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
  std::printf("the class ended %.2f s after the stop click\n", Since(stopAt));
  EXPECT_LE(Since(stopAt), 20.0);
  EXPECT_TRUE(RunUntil([&] { return Logged("endclass succ"); }));
  ExpectNothingLost(before + 5);
}

constexpr long kBarYellow = 0xFFFF00;
constexpr long kBarBlue = 0x0000FF;
constexpr long kMagenta = 0xFF00FF;

class CameraFaultTest : public RoomFaultTest {
 protected:
  void SetUp() override {
    // Fifteen seconds of pictures from when the class mode starts the camera, which the
    // room opens at its own 20 pictures a second.
    setenv("VELTRANO_FAKE_CAMERA_FRAMES", "300", 1);
    RoomFaultTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(WriteSetting("Device", "VedioID", "test:camera"));
  }
  void TearDown() override {
    RoomFaultTest::TearDown();
    unsetenv("VELTRANO_FAKE_CAMERA_FRAMES");
  }
};

TEST_F(CameraFaultTest, CameraThatStopsDeliveringLeavesTheStreamWithoutTheCameraBox) {
  ASSERT_NO_FATAL_FAILURE(StartDesktopClass());
  // A known picture under the camera box: magenta over the bottom-right 640 × 400 of
  // the 1280 × 800 screen, the box's 160 × 90 corner of the stream and more.
  using namespace UIControl;
  auto marker = AddControl<FillControl>(nullptr, kFillControl, "marker", "inherite");
  marker->SetColor(255, 0, 255);
  HostWindow markerWindow;
  markerWindow.GetAdapter()->SetRoot(marker.get());
  ASSERT_TRUE(markerWindow.Create(0, {640, 400, 1280, 800}, "marker"));
  markerWindow.ShowWindow(true);
  markerWindow.MoveWindow(640, 400);
  ASSERT_TRUE(RunUntil([&] { return ScreenPixel(1000, 700) == kMagenta; }));
  const double shown = RecordedSeconds();
  ASSERT_GE(shown, 0);

  // The camera's fifteen seconds end; the class goes on, no box, no end.
  ASSERT_TRUE(WaitRecorded(shown + 20)) << rtmp_->Logs();
  EXPECT_TRUE(drive_->classStarted());
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_TRUE(events_.empty());
  const double recorded = shown + 20;
  // It covers the stop button: the click below goes to whatever the X server has mapped
  // there, so wait until the marker is off the screen, not only asked to hide (the
  // request may still sit in this process's output buffer).
  markerWindow.ShowWindow(false);
  ASSERT_TRUE(RunUntil([&] { return ScreenPixel(1000, 700) != kMagenta; }));
  ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());

  // The box's corner (bottom right, 160 × 90): the moving bars while the camera
  // delivered, the desktop's magenta once it had stopped.
  RgbBlock live = Frame(shown + 1, 480, 270, 160, 90);
  ASSERT_FALSE(live.empty());
  EXPECT_GT(live.Share(kBarYellow, 50), 0.03);
  EXPECT_GT(live.Share(kBarBlue, 50), 0.03);
  RgbBlock after = Frame(recorded - 0.5, 480, 270, 160, 90);
  ASSERT_FALSE(after.empty());
  EXPECT_GT(after.Share(kMagenta, 60), 0.9);
  // When the box went: the first second of the recording without it.
  double gone = -1;
  for (double at = shown + 1; at < recorded; at += 1) {
    if (Frame(at, 480, 270, 160, 90).Share(kMagenta, 60) > 0.9) {
      gone = at;
      break;
    }
  }
  std::printf("the camera box left the stream %.1f s into the recording (marker at %.1f s)\n", gone,
              shown);
  ExpectNothingLost(shown + 20);
}

// How the data folder refuses the pictures: full (a 4 KiB tmpfs mounted over it) or
// read-only (a read-only bind mount over it).
enum class DataFolderFault { kFull, kReadOnly };

class DataFolderFaultTest : public RoomFaultTest,
                            public ::testing::WithParamInterface<DataFolderFault> {
 protected:
  void SetUp() override {
    RoomFaultTest::SetUp();
    if (HasFatalFailure())
      return;
    folder_ = home_->Sub("cache");  // the presentation manager's data folder
    if (GetParam() == DataFolderFault::kReadOnly) {
      readOnly_.emplace(folder_);
      if (!readOnly_->mounted())
        GTEST_SKIP() << "cannot mount the data folder read-only here: " << readOnly_->error();
      return;
    }
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0700") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    RoomFaultTest::TearDown();  // the presentation manager lets go of its files first
    readOnly_.reset();
    if (mounted_)
      umount2(folder_.c_str(), MNT_DETACH);
  }
  std::string folder_;
  bool mounted_ = false;
  std::optional<ReadOnlyFolder> readOnly_;
};

TEST_P(DataFolderFaultTest, PicturesThatDoNotFitAreCountedInTheBoxAndTheClassGoesOn) {
  std::vector<std::string> pictures;
  int whole = 0;  // bytes of the four pages
  for (int page = 1; page <= 4; ++page) {
    const std::string path = "/pic/page/1004/" + std::to_string(page) + ".png";
    pictures.push_back(service().baseUrl() + path);
    whole += static_cast<int>(service().Get(path).size());
  }
  ASSERT_GT(whole, 4096) << "the pages must not all fit";

  // "继续上课" in the window's box about the pages that did not load.
  auto answer = AnswerNextBox(2, 1);
  const auto enteredAt = Clock::now();
  ASSERT_NO_FATAL_FAILURE(Enter(EntranceBody(pictures), &box_));
  KeepState();
  EXPECT_EQ(WaitChild(*answer, 60s), 0) << "no box about the pages";
  std::printf("the box about the pages was answered %.2f s after entering\n", Since(enteredAt));
  ASSERT_TRUE(RunUntil([&] { return !ppt_->IsBusy(); }, 30s));
  const int pages = ppt_->GetPageCount();
  EXPECT_LT(pages, 4);
  if (GetParam() == DataFolderFault::kReadOnly) {
    EXPECT_EQ(pages, 0);
  }
  // What is in the folder is whole: each file a page of the page size, no download or
  // temporary file half written.
  int files = 0;
  std::string listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (!entry.is_regular_file())
      continue;  // GStreamer's registry cache shares the folder
    ++files;
    listing += entry.path().filename().string() + " (" +
               std::to_string(ReadFile(entry.path().string()).size()) + " bytes) ";
    // "page-N-N.png"
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(PptManager::IsPictureFileName(name) && name.ends_with(".png")) << name;
    platform::Picture page = platform::LoadPicture(entry.path().string());
    EXPECT_TRUE(page && page.width() == 640 && page.height() == 360) << name << " is broken";
  }
  EXPECT_EQ(files, pages) << listing;

  // The class goes on without the missing pages.
  room_->modeArea().SelectClassMode(2);
  ASSERT_NO_FATAL_FAILURE(StartClass());
  ASSERT_TRUE(WaitRecorded(2.0)) << rtmp_->Logs();
  EXPECT_TRUE(box_.shown.empty());
  ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
  ExpectNothingLost(2);
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         DataFolderFaultTest,
                         ::testing::Values(DataFolderFault::kFull, DataFolderFault::kReadOnly),
                         [](const ::testing::TestParamInfo<DataFolderFault>& info) {
                           return info.param == DataFolderFault::kFull ? "Full" : "ReadOnly";
                         });

}  // namespace
}  // namespace screens::testing
