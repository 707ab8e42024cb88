// The camera and microphone graphs on the test devices (VELTRANO_FAKE_DEVICES=1, set
// by the test's environment): real GStreamer pipelines, no hardware.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "collector.h"
#include "media/capture/camera_graph.h"
#include "media/capture/microphone_graph.h"
#include "platform/gst/capture_devices.h"
#include "platform/gst/video_capture_pipeline.h"

namespace {

using namespace std::chrono_literals;

// Settings for the test camera at 20 pictures/s; the default size is one it offers at that rate.
VideoSettings TestCamera(std::uint32_t width = 640, std::uint32_t height = 360) {
  VideoSettings settings;
  settings.deviceId = platform::kFakeCameraId;
  settings.captureWidth = width;
  settings.captureHeight = height;
  settings.frameRate = 20;
  return settings;
}

TEST(CaptureDevicesTest, FakeDevicesAreListedOnlyWhenAsked) {
  ASSERT_TRUE(platform::FakeDevicesEnabled());
  DeviceMap cameras, microphones, speakers;
  EnumerateDevices(DeviceCategory::kVideoInput, cameras);
  EnumerateDevices(DeviceCategory::kAudioInput, microphones);
  EnumerateDevices(DeviceCategory::kAudioRenderer, speakers);
  EXPECT_EQ(cameras.count(platform::kFakeCameraId), 1u);
  EXPECT_EQ(microphones.count(platform::kFakeMicrophoneId), 1u);
  // Neither capture device may turn up among the speakers.
  EXPECT_EQ(speakers.count(platform::kFakeMicrophoneId), 0u);
  EXPECT_EQ(speakers.count(platform::kFakeCameraId), 0u);

  // The switch is flipped in the running process, so the listing and the camera's Init must both
  // look at it afresh.
  setenv("VELTRANO_FAKE_DEVICES", "0", 1);
  DeviceMap without;
  EnumerateDevices(DeviceCategory::kVideoInput, without);
  EXPECT_EQ(without.count(platform::kFakeCameraId), 0u);
  // A remembered test camera id no longer opens either.
  CameraGraph camera;
  EXPECT_EQ(camera.Init(TestCamera()), -1);
  // Later tests in the same process need the test devices. The checks above are EXPECTs, which
  // carry on after a failure, so this line is still reached.
  setenv("VELTRANO_FAKE_DEVICES", "1", 1);
}

TEST(CaptureDevicesTest, TheMapListsIdsInOrderSoTheFirstIsTheSmallest) {
  // Given in reverse, so that "a" comes first only through the map's own ordering.
  DeviceMap devices{{"b", "second"}, {"a", "first"}};
  EXPECT_EQ(devices.begin()->first, "a");
  DeviceMap found;
  EnumerateDevices(DeviceCategory::kAudioInput, found);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; }));
}

struct IdCase {
  const char* id;
};

class UnusableDeviceTest : public testing::TestWithParam<IdCase> {};

// A failed Init does not make Start fail: the graph counts as running, yet has no device and
// delivers nothing. State and capturing are therefore checked separately.
TEST_P(UnusableDeviceTest, InitFailsAndTheGraphNeverDelivers) {
  CameraGraph camera;
  VideoSettings settings = TestCamera();
  settings.deviceId = GetParam().id;
  EXPECT_EQ(camera.Init(settings), -1);
  Collector out;
  camera.AddObserver("cam", &out);
  camera.Start();
  EXPECT_FALSE(camera.IsCapturing());
  EXPECT_EQ(camera.state(), StageControl::kRunning);
  camera.Stop();
  EXPECT_EQ(out.size(), 0u);
}

// An empty id, a camera that does not exist, a source that is no camera, pipeline syntax in place
// of an id, and a plain word: each must be refused by Init.
INSTANTIATE_TEST_SUITE_P(Ids,
                         UnusableDeviceTest,
                         testing::Values(IdCase{""},
                                         IdCase{"v4l2src:/dev/no-such-camera"},
                                         IdCase{"filesrc:/etc/passwd"},
                                         IdCase{"videotestsrc ! fakesink"},
                                         IdCase{"nocolon"}));

// The test camera offers 640 x 360 at several rates and 1280 x 720 at 30 only: the
// room's 20 pictures/s come straight from the camera where it offers them, else the
// drop rule thins the camera's 30 (two of every three pass).
struct CameraRateCase {
  // The asked size and rate, then what Init should settle on. A cycle of 3 with a dropCount of 1
  // leaves out one picture in three and makes 30 pictures/s into 20; a cycle of 1 with 0 lets all
  // through.
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t askedRate;
  int deviceRate;
  std::uint32_t cycle;
  std::uint32_t dropCount;
};

class CameraRateTest : public testing::TestWithParam<CameraRateCase> {};

TEST_P(CameraRateTest, GivesTheAskedSizeAtTheRateTheCameraOffers) {
  const CameraRateCase& c = GetParam();
  CameraGraph camera;
  VideoSettings settings = TestCamera(c.width, c.height);
  settings.frameRate = c.askedRate;
  ASSERT_EQ(camera.Init(settings), 0);
  // Size, device rate and drop rule are settled by Init and can be read before Start.
  EXPECT_EQ(camera.negotiatedWidth(), static_cast<int>(c.width));
  EXPECT_EQ(camera.negotiatedHeight(), static_cast<int>(c.height));
  EXPECT_EQ(camera.deviceFrameRate(), c.deviceRate);
  EXPECT_EQ(camera.frameDropRule().cycle(), c.cycle);
  EXPECT_EQ(camera.frameDropRule().dropCount(), c.dropCount);

  Collector out;
  camera.AddObserver("cam", &out);
  // Taken before Start, so the time the device needs to come up can only lengthen the measured
  // span and never fail the check below.
  auto started = std::chrono::steady_clock::now();
  camera.Start();
  std::vector<DataBufferRef> pictures = out.WaitFor(10);
  auto spent = std::chrono::steady_clock::now() - started;
  camera.Stop();
  ASSERT_GE(pictures.size(), 10u);
  for (const DataBufferRef& picture : pictures) {
    EXPECT_EQ(picture->type, DataType_Video);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture->bitCount, 24u);
    // Three bytes a pixel with no padding between rows: 640 x 360 gives 691200 bytes.
    EXPECT_EQ(picture->length, c.width * c.height * 3);
  }
  // Equal times are allowed; only a step back fails.
  for (std::size_t i = 1; i < pictures.size(); ++i)
    EXPECT_GE(pictures[i]->timestamp, pictures[i - 1]->timestamp);
  // A live camera never gives a picture before its time, so ten pictures at the asked
  // rate take at least nine intervals of it (less one camera interval where the drop
  // rule thins them); more pictures than asked would come sooner. A busy machine only
  // makes them later.
  const auto interval = std::chrono::milliseconds(1000 / c.askedRate);
  // At 1280 x 720 the asked interval is 50 ms and the camera's 33 ms, so ten pictures need at
  // least 450 - 33 = 417 ms. Straight from a camera giving 20 it is 450 - 50 = 400 ms.
  EXPECT_GE(spent, 9 * interval - std::chrono::milliseconds(1000 / c.deviceRate));
}

INSTANTIATE_TEST_SUITE_P(Rates,
                         CameraRateTest,
                         testing::Values(CameraRateCase{640, 360, 20, 20, 1, 0},
                                         CameraRateCase{640, 360, 15, 15, 1, 0},
                                         CameraRateCase{1280, 720, 20, 30, 3, 1}));

TEST(CameraGraphTest, ACameraWithoutTheAskedSizeGivesItsLargest) {
  CameraGraph camera;
  // A size the camera lacks is no error: Init succeeds, and the caller has to read the negotiated
  // size.
  ASSERT_EQ(camera.Init(TestCamera(1920, 1080)), 0);
  EXPECT_EQ(camera.negotiatedWidth(), 1280);
  EXPECT_EQ(camera.negotiatedHeight(), 720);
  Collector out;
  camera.AddObserver("cam", &out);
  camera.Start();
  std::vector<DataBufferRef> pictures = out.WaitFor(1);
  camera.Stop();
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0]->length, 1280u * 720 * 3);
}

TEST(CameraGraphTest, SwitchingOffStopsTheDeviceAndSwitchingOnRestartsItWithoutStart) {
  CameraGraph camera;
  ASSERT_EQ(camera.Init(TestCamera()), 0);
  Collector out;
  camera.AddObserver("cam", &out);
  camera.Start();
  ASSERT_GE(out.WaitFor(3).size(), 3u);
  EXPECT_TRUE(camera.IsCapturing());

  camera.SetEnabled(false);
  EXPECT_FALSE(camera.IsCapturing());
  // Switching off takes down only the device. The graph stays running, which is why
  // SetEnabled(true) below is enough to bring the pictures back.
  EXPECT_EQ(camera.state(), StageControl::kRunning);
  // Read after the switch, so that pictures delivered up to then are part of the count and do not
  // look like late ones.
  std::size_t atSwitch = out.size();
  // Nothing arrives while switched off (the pipeline is down; a camera still running
  // would give about nine pictures in this time).
  EXPECT_EQ(out.WaitFor(atSwitch + 1, 500ms).size(), atSwitch);

  camera.SetEnabled(true);
  EXPECT_TRUE(camera.IsCapturing());
  // Counts from atSwitch on, so only pictures made after switching on again can satisfy it.
  EXPECT_GE(out.WaitFor(atSwitch + 3).size(), atSwitch + 3);
  camera.Stop();
  EXPECT_FALSE(camera.IsCapturing());
  EXPECT_EQ(camera.state(), StageControl::kStopped);
}

// The switch is remembered while the graph is stopped: Start then honours it and leaves the device
// down until SetEnabled(true).
TEST(CameraGraphTest, SwitchedOffBeforeStartTheGraphRunsWithoutTheDevice) {
  CameraGraph camera;
  ASSERT_EQ(camera.Init(TestCamera()), 0);
  camera.SetEnabled(false);
  camera.Start();
  EXPECT_EQ(camera.state(), StageControl::kRunning);
  EXPECT_FALSE(camera.IsCapturing());
  camera.SetEnabled(true);
  EXPECT_TRUE(camera.IsCapturing());
  camera.Stop();
}

TEST(CameraGraphTest, PauseStopsTheCameraAndResumeStartsIt) {
  CameraGraph camera;
  ASSERT_EQ(camera.Init(TestCamera()), 0);
  Collector out;
  camera.AddObserver("cam", &out);
  camera.Pause(false);  // stopped and resumed: starts
  EXPECT_TRUE(camera.IsCapturing());
  ASSERT_GE(out.WaitFor(1).size(), 1u);
  camera.Pause(true);
  EXPECT_FALSE(camera.IsCapturing());
  // Unlike switching off, a pause stops the graph itself, so it takes Start or Pause(false) to go
  // on.
  EXPECT_EQ(camera.state(), StageControl::kStopped);
  camera.Pause(true);  // already stopped: nothing
  EXPECT_EQ(camera.state(), StageControl::kStopped);
  // Without this the pictures from before the pause would satisfy the wait below at once, and a
  // camera that failed to restart would pass.
  out.Clear();
  camera.Start();
  ASSERT_GE(out.WaitFor(1).size(), 1u);
  camera.Stop();
}

TEST(CapturedPictureTest, CopiesTopDownRowsWithPaddingIntoPackedBottomUpRows) {
  // 2 x 3 picture, rows padded to 8 bytes.
  const std::uint8_t rows[] = {1, 1, 1, 2, 2, 2, 0xEE, 0xEE,  //
                               3, 3, 3, 4, 4, 4, 0xEE, 0xEE,  //
                               5, 5, 5, 6, 6, 6, 0xEE, 0xEE};
  // Row pointer, bytes from one row to the next, width and height in pixels.
  platform::CapturedPicture picture{rows, 8, 2, 3};
  // 2 pixels of 3 bytes in 3 rows, without the two padding bytes of each row.
  ASSERT_EQ(picture.PackedSize(), 18u);
  std::vector<std::uint8_t> out(picture.PackedSize());
  picture.CopyBottomUp(out.data());
  // The last row comes first, the order of bytes within a row stays, and no 0xEE gets through.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
}

TEST(MicrophoneGraphTest, DeliversBlocksOfExactly4096BytesOf32kHzStereo) {
  AudioSettings settings;
  settings.deviceId = platform::kFakeMicrophoneId;
  MicrophoneGraph microphone;
  // Rate, channels and bits are left at their defaults, which the blocks below must match.
  ASSERT_EQ(microphone.Init(settings), 0);
  Collector out;
  microphone.AddObserver("audioedit", &out);
  microphone.Start();
  // Twelve blocks, so the size is checked over a run of them and not just on the first.
  std::vector<DataBufferRef> blocks = out.WaitFor(12);
  microphone.Stop();
  ASSERT_GE(blocks.size(), 12u);
  bool sound = false;
  for (const DataBufferRef& block : blocks) {
    EXPECT_EQ(block->length, 4096u);
    EXPECT_EQ(block->type, DataType_Audio);
    EXPECT_EQ(block->width, 32000u);
    EXPECT_EQ(AudioBitsPerSample(*block), 16u);
    EXPECT_EQ(AudioChannels(*block), 2u);
    // One byte other than zero in any block is enough, and the search ends there.
    for (std::uint32_t i = 0; i < block->length && !sound; ++i)
      sound = block->data()[i] != 0;
  }
  EXPECT_TRUE(sound) << "the test tone is not silence";
}

TEST(MicrophoneGraphTest, RefusesFormatsOtherThan16BitPcm) {
  AudioSettings settings;
  settings.deviceId = platform::kFakeMicrophoneId;
  // The only setting that differs from the test above, where Init succeeds, so the refusal comes
  // from the 24 bits.
  settings.captureBitsPerSample = 24;
  MicrophoneGraph microphone;
  EXPECT_EQ(microphone.Init(settings), -1);
}

}  // namespace
