#include "media/source_combine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media/video/stage_test_util.h"

namespace {

constexpr std::uint32_t kMainColour = 0x2040A0;
constexpr std::uint32_t kCameraColour = 0xE0C010;

class SourceCombineTest : public ::testing::Test {
 protected:
  SourceCombineTest() {
    combine_.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
    combine_.AddObserver("x264", &out_);
  }
  SourceCombine combine_;
  CollectingObserver out_;
};

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
      return false;
  }
  return true;
}

TEST_F(SourceCombineTest, DesktopModeDeliversEachPictureTwiceStampedTAndTPlusOne) {
  combine_.SetMode(SourceCombine::kDesktop);
  DataBufferRef desktop = SolidPicture(1920, 1080, 32, kMainColour);
  desktop->timestamp = 400;
  combine_.OnNewSource("other", desktop);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->timestamp, 400u);
  EXPECT_EQ(got[1]->timestamp, 401u);
  for (const auto& picture : got) {
    EXPECT_EQ(picture->width, 640u);
    EXPECT_EQ(picture->height, 360u);
    EXPECT_EQ(picture->bitCount, 32u);
    EXPECT_EQ(picture->length, 640u * 360 * 4);
    EXPECT_TRUE(Near(PixelAt(*picture, 320, 180), kMainColour));
  }
  EXPECT_NE(got[0].get(), got[1].get());
  EXPECT_EQ(0, std::memcmp(got[0]->data(), got[1]->data(), got[0]->length));
}

struct CornerCase {
  int corner;
  int x, y;  // top-left of the camera box in the displayed (top-down) picture
};

TEST_F(SourceCombineTest, CameraBoxSitsInTheChosenCorner) {
  const CornerCase cases[] = {{1, 0, 0}, {2, 480, 0}, {3, 0, 270}, {4, 480, 270}, {7, 480, 270}};
  combine_.SetMode(SourceCombine::kDesktop);
  DataBufferRef camera = SolidPicture(320, 180, 24, kCameraColour);
  combine_.OnNewSource("cam", camera);
  for (const CornerCase& c : cases) {
    combine_.SetCorner(c.corner);
    combine_.OnNewSource("other", SolidPicture(1280, 720, 32, kMainColour));
    std::vector<DataBufferRef> got = out_.Take();
    ASSERT_EQ(got.size(), 2u);
    const DataBuffer& picture = *got[0];
    for (int y : {c.y, c.y + 89})
      for (int x : {c.x, c.x + 159})
        EXPECT_TRUE(Near(PixelAt(picture, x, y), kCameraColour))
            << "corner " << c.corner << " at " << x << "," << y;
    // Just outside the box: the main picture.
    int outsideX = c.x == 0 ? 160 : 479;
    EXPECT_TRUE(Near(PixelAt(picture, outsideX, c.y + 45), kMainColour)) << "corner " << c.corner;
    int outsideY = c.y == 0 ? 90 : 269;
    EXPECT_TRUE(Near(PixelAt(picture, c.x + 80, outsideY), kMainColour)) << "corner " << c.corner;
  }
}

TEST_F(SourceCombineTest, BottomRightBoxIsInTheFirstRowsOfTheBottomUpBuffer) {
  combine_.SetMode(SourceCombine::kDesktop);
  combine_.OnNewSource("cam", SolidPicture(160, 90, 32, kCameraColour));
  combine_.OnNewSource("other", SolidPicture(640, 480, 32, kMainColour));
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 2u);
  const std::uint8_t* data = got[0]->data();
  auto bgr = [&](int row, int column) {
    const std::uint8_t* p = data + (static_cast<std::size_t>(row) * 640 + column) * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
  };
  EXPECT_EQ(bgr(0, 480), kCameraColour);
  EXPECT_EQ(bgr(89, 639), kCameraColour);
  EXPECT_TRUE(Near(bgr(90, 600), kMainColour));
  EXPECT_TRUE(Near(bgr(0, 479), kMainColour));
}

TEST_F(SourceCombineTest, StreamSizedPicturesPassThroughAsTheSameBuffer) {
  combine_.SetMode(SourceCombine::kCamera);
  DataBufferRef camera = SolidPicture(640, 360, 24, kCameraColour);
  combine_.OnNewSource("cam", camera);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get(), camera.get());

  combine_.ClearCamera();
  combine_.SetMode(SourceCombine::kPresentation);
  DataBufferRef snapshot = SolidPicture(640, 360, 32, kMainColour);
  combine_.OnNewSource("other", snapshot);
  got = out_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get(), snapshot.get());
}

TEST_F(SourceCombineTest, CameraPicturesAloneNeverDriveTheOtherModes) {
  for (std::int32_t mode :
       {SourceCombine::kPresentation, SourceCombine::kDesktop, SourceCombine::kNone}) {
    SourceCombine combine;
    CollectingObserver out;
    combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
    combine.AddObserver("x264", &out);
    combine.SetMode(mode);
    combine.OnNewSource("cam", SolidPicture(320, 180, 32, kCameraColour));
    combine.OnNewSource("other", SolidPicture(320, 180, 32, kMainColour));
    combine.OnNewSource("cam", SolidPicture(320, 180, 32, kCameraColour));
    EXPECT_EQ(out.size(), mode == SourceCombine::kDesktop ? 2u : 1u) << "mode " << mode;
  }
}

TEST_F(SourceCombineTest, CameraModeScalesTheCameraToTheCanvasAndIgnoresTheMainPicture) {
  combine_.SetMode(SourceCombine::kCamera);
  combine_.OnNewSource("other", SolidPicture(640, 360, 32, kMainColour));
  EXPECT_EQ(out_.size(), 0u);
  DataBufferRef camera = SolidPicture(320, 240, 24, kCameraColour);
  camera->timestamp = 77;
  combine_.OnNewSource("cam", camera);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->timestamp, 77u);
  EXPECT_TRUE(Near(PixelAt(*got[0], 0, 0), kCameraColour));
  EXPECT_TRUE(Near(PixelAt(*got[0], 639, 359), kCameraColour));
}

TEST_F(SourceCombineTest, ClearCameraRemovesTheBoxFromTheNextPicture) {
  combine_.SetMode(SourceCombine::kPresentation);
  combine_.OnNewSource("cam", SolidPicture(160, 90, 32, kCameraColour));
  combine_.OnNewSource("other", SolidPicture(1280, 720, 32, kMainColour));
  ASSERT_TRUE(Near(PixelAt(*out_.Take()[0], 600, 300), kCameraColour));
  combine_.ClearCamera();
  combine_.OnNewSource("other", SolidPicture(1280, 720, 32, kMainColour));
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(Near(PixelAt(*got[0], 600, 300), kMainColour));
}

TEST_F(SourceCombineTest, TwentyFourAndThirtyTwoBitSourcesScaleAlike) {
  combine_.SetMode(SourceCombine::kPresentation);
  auto pattern = [](int x, int y) {
    return static_cast<std::uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x30);
  };
  combine_.OnNewSource("other", MakePicture(1000, 500, 24, pattern));
  combine_.OnNewSource("other", MakePicture(1000, 500, 32, pattern));
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 2u);
  for (int y : {0, 100, 359})
    for (int x : {0, 333, 639})
      EXPECT_EQ(PixelAt(*got[0], x, y), PixelAt(*got[1], x, y)) << x << "," << y;
  // Colour order kept: red follows x, green follows y, blue constant.
  EXPECT_EQ(PixelAt(*got[0], 0, 0) & 0xFF, 0x30u);
}

TEST_F(SourceCombineTest, ShrinkingByThreeAveragesTheWholeFootprint) {
  // Every third column black, the rest white: shrunk by three, every pixel is the mean
  // (two thirds white), whatever the phase. A 2 × 2 tap gives white or dark stripes.
  combine_.SetMode(SourceCombine::kPresentation);
  combine_.OnNewSource(
      "other", MakePicture(1920, 1080, 32, [](int x, int) { return x % 3 == 0 ? 0u : 0xFFFFFFu; }));
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 1u);
  for (int x = 0; x < 640; x += 7) {
    std::uint32_t green = (PixelAt(*got[0], x, 100) >> 8) & 0xFF;
    EXPECT_NEAR(green, 170, 3) << "column " << x;
  }
}

}  // namespace
