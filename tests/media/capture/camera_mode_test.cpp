// Which of a camera's offered formats is opened, for the offers real cameras make.
#include "platform/gst/camera_mode.h"

#include <gtest/gtest.h>

#include "platform/gst/video_capture_pipeline.h"

namespace {

struct ModeCase {
  const char* name;
  const char* offered;
  int askedWidth;
  int askedHeight;
  int askedRate;
  const char* media;
  int width;
  int height;
  int rateNum;
  int rateDen;
};

class CameraModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(CameraModeTest, PicksTheAskedSizeAndRateWhereOffered) {
  const ModeCase& c = GetParam();
  platform::VideoCaptureRequest request;
  request.width = c.askedWidth;
  request.height = c.askedHeight;
  request.frameRate = c.askedRate;
  std::optional<platform::gst::CameraMode> mode =
      platform::gst::PickCameraMode(std::string_view(c.offered), request);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->media, c.media);
  EXPECT_EQ(mode->width, c.width);
  EXPECT_EQ(mode->height, c.height);
  EXPECT_EQ(mode->rateNum, c.rateNum);
  EXPECT_EQ(mode->rateDen, c.rateDen);
}

INSTANTIATE_TEST_SUITE_P(
    Offers,
    CameraModeTest,
    testing::Values(
        // A webcam listing its rates, highest first: the asked one, not the first.
        ModeCase{"RateListHighestFirst",
                 "video/x-raw,format=YUY2,width=640,height=360,"
                 "framerate={ 30/1, 25/1, 20/1, 15/1 }",
                 640, 360, 20, "video/x-raw", 640, 360, 20, 1},
        // The asked rate only in a later pixel format of the same size.
        ModeCase{"RateInALaterFormat",
                 "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1;"
                 "video/x-raw,format=NV12,width=640,height=360,framerate=20/1",
                 640, 360, 20, "video/x-raw", 640, 360, 20, 1},
        // Not offered at the asked rate: the nearest rate above it, thinned later, in
        // whatever order the camera lists its rates.
        ModeCase{"RateNotOffered", "video/x-raw,width=640,height=360,framerate={ 30/1, 15/1 }", 640,
                 360, 20, "video/x-raw", 640, 360, 30, 1},
        ModeCase{"NearestAboveNotFirst",
                 "video/x-raw,width=640,height=360,framerate={ 30/1, 25/1, 15/1 }", 640, 360, 20,
                 "video/x-raw", 640, 360, 25, 1},
        // A rate above beats a nearer one below: nothing is missing, only dropped.
        ModeCase{"AboveBeforeNearerBelow",
                 "video/x-raw,width=640,height=360,framerate={ 15/1, 30/1 }", 640, 360, 20,
                 "video/x-raw", 640, 360, 30, 1},
        // Nothing above: the highest below.
        ModeCase{"HighestBelow", "video/x-raw,width=640,height=360,framerate={ 10/1, 15/1 }", 640,
                 360, 20, "video/x-raw", 640, 360, 15, 1},
        // Compared as fractions: 29.97 is nearer than 30.
        ModeCase{"FractionalNearestAbove",
                 "video/x-raw,width=640,height=360,framerate={ 30/1, 30000/1001, 15/1 }", 640, 360,
                 20, "video/x-raw", 640, 360, 30000, 1001},
        // A range takes the asked rate; beyond it, its nearest end.
        ModeCase{"RateRange", "video/x-raw,width=640,height=360,framerate=[ 5/1, 30/1 ]", 640, 360,
                 20, "video/x-raw", 640, 360, 20, 1},
        ModeCase{"RangeBelowAsked", "video/x-raw,width=640,height=360,framerate=[ 5/1, 15/1 ]", 640,
                 360, 20, "video/x-raw", 640, 360, 15, 1},
        // Two pixel formats with ranges on either side of the asked rate: the one above.
        ModeCase{"RangeAboveAfterRangeBelow",
                 "video/x-raw,format=YUY2,width=640,height=360,framerate=[ 5/1, 15/1 ];"
                 "video/x-raw,format=NV12,width=640,height=360,framerate=[ 25/1, 60/1 ]",
                 640, 360, 20, "video/x-raw", 640, 360, 25, 1},
        // Raw stays before JPEG even when only JPEG has the asked rate.
        ModeCase{"RawBeforeJpegRate",
                 "image/jpeg,width=640,height=360,framerate=20/1;"
                 "video/x-raw,width=640,height=360,framerate=30/1",
                 640, 360, 20, "video/x-raw", 640, 360, 30, 1},
        // JPEG only: its offer at the asked rate.
        ModeCase{"JpegRates", "image/jpeg,width=640,height=360,framerate={ 30/1, 20/1 }", 640, 360,
                 20, "image/jpeg", 640, 360, 20, 1},
        // The asked size missing: the largest, at the asked rate where it has it.
        ModeCase{"LargestAtAskedRate",
                 "video/x-raw,width=320,height=180,framerate=20/1;"
                 "video/x-raw,width=1280,height=720,framerate={ 30/1, 20/1 }",
                 640, 360, 20, "video/x-raw", 1280, 720, 20, 1},
        ModeCase{"LargestNearestAbove",
                 "video/x-raw,width=320,height=180,framerate=20/1;"
                 "video/x-raw,width=1280,height=720,framerate={ 60/1, 30/1 }",
                 640, 360, 20, "video/x-raw", 1280, 720, 30, 1},
        ModeCase{"LargestOnlyAt30",
                 "video/x-raw,width=320,height=180,framerate=20/1;"
                 "video/x-raw,width=1280,height=720,framerate=30/1",
                 640, 360, 20, "video/x-raw", 1280, 720, 30, 1},
        // An NTSC-style rate is not the asked whole rate.
        ModeCase{"FractionalRateIsNotTheAskedOne",
                 "video/x-raw,width=640,height=360,framerate={ 30000/1001, 20/1 }", 640, 360, 20,
                 "video/x-raw", 640, 360, 20, 1},
        ModeCase{"FractionalOnly", "video/x-raw,width=640,height=360,framerate=30000/1001", 640,
                 360, 20, "video/x-raw", 640, 360, 30000, 1001}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(CameraModeTest, NothingUsableGivesNoMode) {
  platform::VideoCaptureRequest request;
  EXPECT_FALSE(platform::gst::PickCameraMode(std::string_view("audio/x-raw,rate=48000"), request));
  EXPECT_FALSE(platform::gst::PickCameraMode(std::string_view("not caps at all {"), request));
}

}  // namespace
