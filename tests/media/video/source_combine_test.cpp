#include "media/video/source_combine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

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

// Stream pictures come from a few buffers used again: one a consumer still holds keeps
// its picture however many follow; one every consumer let go is written again.
TEST_F(SourceCombineTest, HeldPicturesKeepTheirBytesAndReleasedOnesAreUsedAgain) {
  combine_.SetMode(SourceCombine::kDesktop);
  const std::uint32_t colours[] = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x306090};
  std::vector<DataBufferRef> held;
  std::vector<std::uint32_t> heldColours;
  for (std::uint32_t colour : colours) {
    combine_.OnNewSource("other", SolidPicture(1280, 720, 32, colour));
    for (DataBufferRef& picture : out_.Take()) {
      held.push_back(std::move(picture));
      heldColours.push_back(colour);
    }
  }
  ASSERT_EQ(held.size(), 2 * std::size(colours));
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_TRUE(Near(PixelAt(*held[i], 0, 0), heldColours[i])) << "picture " << i;
    EXPECT_TRUE(Near(PixelAt(*held[i], 639, 359), heldColours[i])) << "picture " << i;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(held[i]->data(), held[j]->data()) << "pictures " << j << " and " << i;
  }

  // Let go of everything: the next pictures are written into buffers already used.
  std::vector<const std::uint8_t*> blocks;
  for (const DataBufferRef& picture : held)
    blocks.push_back(picture->data());
  held.clear();
  for (int round = 0; round < 3; ++round) {
    combine_.OnNewSource("other", SolidPicture(1280, 720, 32, kMainColour));
    std::vector<DataBufferRef> got = out_.Take();
    ASSERT_EQ(got.size(), 2u);
    for (const DataBufferRef& picture : got) {
      EXPECT_NE(std::find(blocks.begin(), blocks.end(), picture->data()), blocks.end());
      // Ours and the compositor's, which writes it again once we let go (a new block
      // at a freed address would pass the check above).
      EXPECT_EQ(picture->RefCount(), 2);
      EXPECT_TRUE(Near(PixelAt(*picture, 320, 180), kMainColour));
    }
  }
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

// A camera that stops delivering leaves the box once its last picture is more than
// three seconds older than the main picture; its next picture brings the box back.
// In camera mode its last picture stays, being the whole stream.
TEST_F(SourceCombineTest, ACameraThatStopsDeliveringLeavesTheBoxAfterThreeSeconds) {
  struct Step {
    std::int32_t mode;
    std::uint32_t camera;  // a camera picture at this time first, 0 for none
    std::uint32_t main;
    bool box;
  };
  const Step steps[] = {
      {SourceCombine::kDesktop, 1000, 1000, true},
      {SourceCombine::kDesktop, 0, 3999, true},
      {SourceCombine::kDesktop, 0, 4000, true},  // exactly the limit
      {SourceCombine::kDesktop, 0, 4001, false},
      {SourceCombine::kDesktop, 0, 4100, false},  // gone for good, not back at a wrap
      {SourceCombine::kDesktop, 5000, 5010, true},
      {SourceCombine::kDesktop, 0, 4000, true},  // an older main picture drops nothing
      {SourceCombine::kCamera, 0, 9000, true},
  };
  combine_.SetCorner(4);
  for (const Step& step : steps) {
    combine_.SetMode(step.mode);
    if (step.camera) {
      DataBufferRef camera = SolidPicture(160, 90, 32, kCameraColour);
      camera->timestamp = step.camera;
      combine_.OnNewSource("cam", camera);
    }
    DataBufferRef main = SolidPicture(1280, 720, 32, kMainColour);
    main->timestamp = step.main;
    out_.Take();
    combine_.OnNewSource("other", main);
    std::vector<DataBufferRef> got = out_.Take();
    ASSERT_FALSE(got.empty()) << "main at " << step.main;
    EXPECT_EQ(Near(PixelAt(*got[0], 600, 300), kCameraColour), step.box) << "main at " << step.main;
  }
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

namespace {

// The rows of a bottom-up picture laid out top-down in other memory, lent with a
// negative stride as the desktop source lends its capture memory.
struct LentCopy {
  std::vector<std::uint8_t> topDown;
  PictureRows rows;
};

LentCopy LendTopDown(const DataBuffer& picture) {
  LentCopy lent;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.bitCount / 8;
  lent.topDown.resize(rowBytes * picture.height);
  for (std::uint32_t r = 0; r < picture.height; ++r)
    std::memcpy(&lent.topDown[rowBytes * (picture.height - 1 - r)], picture.data() + rowBytes * r,
                rowBytes);
  lent.rows.bottom = &lent.topDown[rowBytes * (picture.height - 1)];
  lent.rows.stride = -static_cast<std::ptrdiff_t>(rowBytes);
  lent.rows.width = picture.width;
  lent.rows.height = picture.height;
  lent.rows.bitCount = picture.bitCount;
  lent.rows.timestamp = picture.timestamp;
  return lent;
}

// The same rows lent band by band: bands of `bandRows` rows read from the top, each
// read into memory that the next read takes over.
void LendInBands(LentCopy& lent, int bandRows, int* reads, int failAtRead = -1) {
  const PictureRows whole = lent.rows;
  lent.rows.bottom = nullptr;
  lent.rows.stride = 0;
  lent.rows.bandRows = bandRows;
  auto band = std::make_shared<std::vector<std::uint8_t>>();
  lent.rows.readBand = [whole, band, reads, failAtRead](
                           int first, int count, std::ptrdiff_t& stride) -> const std::uint8_t* {
    if ((*reads)++ == failAtRead || first < 0 || count <= 0 ||
        first + count > static_cast<int>(whole.height))
      return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(-whole.stride);
    // Fresh memory each time, the old band overwritten first.
    std::fill(band->begin(), band->end(), 0xEE);
    band->assign(rowBytes * count, 0);
    for (int r = 0; r < count; ++r)
      std::memcpy(band->data() + rowBytes * r,
                  whole.bottom + whole.stride * (static_cast<int>(whole.height) - 1 - first - r),
                  rowBytes);
    stride = static_cast<std::ptrdiff_t>(rowBytes);
    return band->data();
  };
}

// A main picture lent top-down, whole or band by band, gives exactly the pictures the
// same picture gives as a buffer, in every mode that draws it, with and without a
// camera box, for the whole-factor shrink (bands not a multiple of the factor too), the
// general scaler and a stream-sized picture (delivered as a copy).
TEST(SourceCombineLent, LentRowsComposeLikeTheBuffer) {
  struct Case {
    std::int32_t mode;
    int width, height;
    bool camera;
    int bandRows;  // 0: lent whole
  };
  const Case cases[] = {{SourceCombine::kDesktop, 1920, 1080, false, 0},
                        {SourceCombine::kDesktop, 1920, 1080, true, 0},
                        {SourceCombine::kDesktop, 1920, 1080, false, 136},
                        {SourceCombine::kDesktop, 1920, 1080, true, 2},
                        {SourceCombine::kPresentation, 1000, 700, true, 0},
                        {SourceCombine::kPresentation, 1000, 700, true, 64},
                        {SourceCombine::kDesktop, 640, 360, false, 0},
                        {SourceCombine::kDesktop, 640, 360, false, 50},
                        {SourceCombine::kPresentation, 640, 360, true, 0}};
  for (const Case& c : cases) {
    DataBufferRef main = MakePicture(c.width, c.height, 32, [](int x, int y) {
      return static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF) ^ (x * y);
    });
    main->timestamp = 700;
    DataBufferRef camera = MakePicture(
        320, 240, 24, [](int x, int y) { return static_cast<std::uint32_t>(x * 3 + (y << 8)); });
    std::vector<DataBufferRef> results[2];
    for (int lent = 0; lent < 2; ++lent) {
      SourceCombine combine;
      CollectingObserver out;
      combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
      combine.AddObserver("x264", &out);
      combine.SetMode(c.mode);
      if (c.camera)
        combine.OnNewSource("cam", camera);
      if (lent) {
        LentCopy copy = LendTopDown(*main);
        int reads = 0;
        if (c.bandRows)
          LendInBands(copy, c.bandRows, &reads);
        combine.OnNewPictureRows("other", copy.rows);
        if (c.bandRows) {
          EXPECT_GE(reads, 2);
        }
      } else {
        combine.OnNewSource("other", main);
      }
      results[lent] = out.Take();
    }
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                             std::to_string(c.mode) + (c.camera ? " with camera" : "");
    ASSERT_FALSE(results[0].empty()) << what;
    ASSERT_EQ(results[1].size(), results[0].size()) << what;
    for (std::size_t i = 0; i < results[0].size(); ++i) {
      const DataBuffer& expected = *results[0][i];
      const DataBuffer& got = *results[1][i];
      EXPECT_EQ(got.timestamp, expected.timestamp) << what;
      EXPECT_EQ(got.width, expected.width) << what;
      EXPECT_EQ(got.height, expected.height) << what;
      EXPECT_EQ(got.bitCount, expected.bitCount) << what;
      ASSERT_EQ(got.length, expected.length) << what;
      EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), got.length)) << what;
      EXPECT_NE(got.data(), main->data()) << what << ": a lent picture is never kept";
    }
  }
}

// One compositor scaling lent pictures that have to be gathered whole first (no whole
// factor down to the stream size) keeps its gathering block from one picture to the
// next: every picture still comes out exactly as the same picture given as a buffer,
// when the size grows, shrinks and comes back, and after a picture whose rows could
// not all be read.
TEST(SourceCombineLent, GatheredPicturesOneAfterAnotherComposeLikeBuffers) {
  struct Step {
    int width, height;
    std::uint32_t seed;
    int failAtRead;  // -1: every band reads
  };
  const Step steps[] = {{1000, 700, 1, -1}, {1000, 700, 2, -1}, {1366, 768, 3, -1},
                        {800, 500, 4, -1},  {1000, 700, 5, 4},  {1000, 700, 6, -1}};
  SourceCombine combine;
  CollectingObserver out;
  combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
  combine.AddObserver("x264", &out);
  combine.SetMode(SourceCombine::kPresentation);
  for (const Step& step : steps) {
    const std::string what = std::to_string(step.width) + "x" + std::to_string(step.height) +
                             " seed " + std::to_string(step.seed);
    DataBufferRef main = MakePicture(step.width, step.height, 32, [&](int x, int y) {
      return static_cast<std::uint32_t>((x * 7 * step.seed + y * 13) & 0xFFFFFF) ^
             (x * y * step.seed);
    });
    main->timestamp = 100 * step.seed;
    SourceCombine reference;
    CollectingObserver expected;
    reference.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
    reference.AddObserver("x264", &expected);
    reference.SetMode(SourceCombine::kPresentation);
    reference.OnNewSource("other", main);

    LentCopy lent = LendTopDown(*main);
    int reads = 0;
    LendInBands(lent, 64, &reads, step.failAtRead);
    combine.OnNewPictureRows("other", lent.rows);
    std::vector<DataBufferRef> got = out.Take();
    if (step.failAtRead >= 0) {
      EXPECT_TRUE(got.empty()) << what;
      continue;
    }
    std::vector<DataBufferRef> want = expected.Take();
    ASSERT_EQ(want.size(), 1u) << what;
    ASSERT_EQ(got.size(), 1u) << what;
    ASSERT_EQ(got[0]->length, want[0]->length) << what;
    EXPECT_EQ(got[0]->timestamp, want[0]->timestamp) << what;
    EXPECT_EQ(0, std::memcmp(got[0]->data(), want[0]->data(), got[0]->length)) << what;
  }
}

// A band that cannot be read leaves that picture out: nothing half drawn is delivered,
// and the next picture composes normally.
TEST(SourceCombineLent, AnUnreadableBandDeliversNothing) {
  SourceCombine combine;
  CollectingObserver out;
  combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
  combine.AddObserver("x264", &out);
  combine.SetMode(SourceCombine::kDesktop);
  DataBufferRef main = SolidPicture(1920, 1080, 32, kMainColour);
  LentCopy failing = LendTopDown(*main);
  int reads = 0;
  LendInBands(failing, 135, &reads, 3);
  combine.OnNewPictureRows("other", failing.rows);
  EXPECT_EQ(out.size(), 0u);
  LentCopy working = LendTopDown(*main);
  LendInBands(working, 135, &reads);
  combine.OnNewPictureRows("other", working.rows);
  std::vector<DataBufferRef> got = out.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(PixelAt(*got[0], 0, 0), kMainColour);
  EXPECT_EQ(PixelAt(*got[0], 639, 359), kMainColour);
}

// A desktop picture with detail everywhere (a plain colour would hide a misplaced copy).
DataBufferRef DesktopPicture(int width, int height, std::uint32_t timestamp) {
  DataBufferRef picture = MakePicture(width, height, 32, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 5 + y * 11) & 0xFFFFFF) ^ (x << 12);
  });
  picture->timestamp = timestamp;
  return picture;
}

DataBufferRef CameraPicture(std::uint32_t colour, std::uint32_t timestamp) {
  DataBufferRef camera = SolidPicture(320, 180, 24, colour);
  camera->timestamp = timestamp;
  return camera;
}

struct Scene {
  std::int32_t mode;
  int corner;
  int mainWidth, mainHeight;
  int bandRows;  // 0: lent whole
};

void Lend(SourceCombine& combine, const DataBuffer& main, int bandRows) {
  LentCopy copy = LendTopDown(main);
  int reads = 0;
  if (bandRows)
    LendInBands(copy, bandRows, &reads);
  combine.OnNewPictureRows("other", copy.rows);
}

// What a compositor in `scene` delivers for `main` lent with `camera` (or none) in the box.
std::vector<DataBufferRef> ComposedAfresh(const Scene& scene,
                                          const DataBufferRef& camera,
                                          const DataBuffer& main) {
  SourceCombine combine;
  CollectingObserver out;
  combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
  combine.AddObserver("x264", &out);
  combine.SetMode(scene.mode);
  combine.SetCorner(scene.corner);
  if (camera)
    combine.OnNewSource("cam", camera);
  Lend(combine, main, scene.bandRows);
  return out.Take();
}

// Told that the lent desktop is unchanged, the compositor delivers exactly what the same
// picture lent again would give now: the last composite outside the box, the camera's
// newest picture in it, stamped with the new time (and t + 1 in desktop mode). The
// camera may have appeared since; a stream-sized picture without a camera is handed on
// once, as a lent one is.
TEST(SourceCombineUnchanged, RepeatsTheLastCompositeWithTheNewestCameraPicture) {
  struct Case {
    Scene scene;
    bool cameraBefore, cameraNow;
  };
  const Case cases[] = {
      {{SourceCombine::kDesktop, 4, 1920, 1080, 0}, true, true},
      {{SourceCombine::kDesktop, 1, 1920, 1080, 136}, true, true},
      {{SourceCombine::kDesktop, 2, 1920, 1080, 136}, false, true},
      {{SourceCombine::kDesktop, 3, 1920, 1080, 0}, false, false},
      {{SourceCombine::kDesktop, 4, 640, 360, 50}, false, false},
      {{SourceCombine::kPresentation, 4, 1000, 700, 64}, true, true},
  };
  for (const Case& c : cases) {
    const std::string what =
        "mode " + std::to_string(c.scene.mode) + " corner " + std::to_string(c.scene.corner) + " " +
        std::to_string(c.scene.mainWidth) + (c.cameraBefore ? " camera before" : "") +
        (c.cameraNow ? " camera now" : "");
    DataBufferRef main = DesktopPicture(c.scene.mainWidth, c.scene.mainHeight, 1000);
    DataBufferRef before = c.cameraBefore ? CameraPicture(kCameraColour, 990) : nullptr;
    DataBufferRef now = c.cameraNow ? CameraPicture(0x30C0F0, 1050) : nullptr;

    SourceCombine combine;
    CollectingObserver out;
    combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
    combine.AddObserver("x264", &out);
    combine.SetMode(c.scene.mode);
    combine.SetCorner(c.scene.corner);
    if (before)
      combine.OnNewSource("cam", before);
    Lend(combine, *main, c.scene.bandRows);
    const std::vector<DataBufferRef> first = out.Take();
    ASSERT_FALSE(first.empty()) << what;
    if (now)
      combine.OnNewSource("cam", now);
    for (std::uint32_t at : {1100u, 1200u}) {  // a repeat of a repeat too
      ASSERT_TRUE(combine.OnPictureUnchanged("other", at)) << what;
      std::vector<DataBufferRef> got = out.Take();
      main->timestamp = at;
      const std::vector<DataBufferRef> expected = ComposedAfresh(c.scene, now, *main);
      ASSERT_EQ(got.size(), expected.size()) << what;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]->timestamp, at + i) << what;
        EXPECT_EQ(got[i]->width, 640u) << what;
        EXPECT_EQ(got[i]->height, 360u) << what;
        EXPECT_EQ(got[i]->bitCount, 32u) << what;
        ASSERT_EQ(got[i]->length, expected[i]->length) << what;
        EXPECT_EQ(0, std::memcmp(got[i]->data(), expected[i]->data(), got[i]->length)) << what;
        for (const DataBufferRef& earlier : first)
          EXPECT_NE(got[i]->data(), earlier->data())
              << what << ": a delivered picture written again";
      }
    }
  }
}

// When the last composite cannot stand for the picture now, the compositor says so and
// delivers nothing: the desktop source then lends the real picture.
TEST(SourceCombineUnchanged, RefusesWhenTheLastCompositeDoesNotFit) {
  struct Case {
    const char* what;
    std::function<void(SourceCombine&)> change;
    bool lentBefore;  // the last main picture was lent (else given as a buffer)
    bool reusable;
    const char* name = "other";
  };
  const Case cases[] = {
      {"nothing changed", [](SourceCombine&) {}, true, true},
      {"no composite yet", [](SourceCombine&) {}, false, false},
      {"the last main picture came as a buffer",
       [](SourceCombine& s) { s.OnNewSource("other", DesktopPicture(1920, 1080, 1000)); }, true,
       false},
      {"another mode", [](SourceCombine& s) { s.SetMode(SourceCombine::kPresentation); }, true,
       false},
      {"camera mode", [](SourceCombine& s) { s.SetMode(SourceCombine::kCamera); }, true, false},
      {"another corner", [](SourceCombine& s) { s.SetCorner(1); }, true, false},
      {"another box",
       [](SourceCombine& s) {
         s.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 320, 180});
       },
       true, false},
      {"another canvas",
       [](SourceCombine& s) {
         s.SetLayout(MediaRect{0, 0, 1280, 720}, MediaRect{0, 0, 160, 90});
       },
       true, false},
      {"the camera switched off", [](SourceCombine& s) { s.ClearCamera(); }, true, false},
      {"the camera's picture", [](SourceCombine&) {}, true, false, "cam"},
  };
  for (const Case& c : cases) {
    SourceCombine combine;
    CollectingObserver out;
    combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
    combine.AddObserver("x264", &out);
    combine.SetMode(SourceCombine::kDesktop);
    combine.SetCorner(4);
    combine.OnNewSource("cam", CameraPicture(kCameraColour, 1000));
    if (c.lentBefore)
      Lend(combine, *DesktopPicture(1920, 1080, 1000), 136);
    c.change(combine);
    out.Take();
    EXPECT_EQ(combine.OnPictureUnchanged(c.name, 1100), c.reusable) << c.what;
    EXPECT_EQ(out.size(), c.reusable ? 2u : 0u) << c.what;
  }
}

// A camera that stopped delivering leaves the box on a repeat as on a new picture: the
// compositor refuses (the box needs the desktop under it), drops the camera's picture,
// and the real picture that follows has no box.
TEST(SourceCombineUnchanged, AStaleCameraMakesTheRepeatFailAndLeavesTheBox) {
  SourceCombine combine;
  CollectingObserver out;
  combine.SetLayout(MediaRect{0, 0, 640, 360}, MediaRect{0, 0, 160, 90});
  combine.AddObserver("x264", &out);
  combine.SetMode(SourceCombine::kDesktop);
  combine.OnNewSource("cam", CameraPicture(kCameraColour, 1000));
  DataBufferRef main = SolidPicture(1920, 1080, 32, kMainColour);
  main->timestamp = 1000;
  Lend(combine, *main, 0);
  ASSERT_TRUE(combine.OnPictureUnchanged("other", 4000));  // exactly the limit: still there
  std::vector<DataBufferRef> got = out.Take();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(Near(PixelAt(*got[2], 600, 300), kCameraColour));
  EXPECT_FALSE(combine.OnPictureUnchanged("other", 4001));
  EXPECT_EQ(out.size(), 0u);
  main->timestamp = 4001;
  Lend(combine, *main, 0);
  got = out.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(Near(PixelAt(*got[0], 600, 300), kMainColour));
  // The composite without a camera is repeated as it is.
  ASSERT_TRUE(combine.OnPictureUnchanged("other", 4100));
  got = out.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(Near(PixelAt(*got[0], 600, 300), kMainColour));
}

}  // namespace
