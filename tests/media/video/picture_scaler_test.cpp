#include "media/video/picture_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Shrinking by a whole factor averages each factor × factor block (box filter), in bands
// or not; the fourth byte of the target is opaque.
TEST(PictureScaler, WholeFactorShrinkIsTheBlockAverage) {
  struct Case {
    int width, height, factor, bytesPerPixel;
  };
  const Case cases[] = {{1920, 1080, 3, 4}, {960, 540, 3, 3}, {640, 360, 2, 4}, {1280, 720, 4, 4}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.width) * c.height *
                                     c.bytesPerPixel);
    for (auto& byte : source)
      byte = static_cast<std::uint8_t>(random());
    const int w = c.width / c.factor, h = c.height / c.factor;
    std::vector<std::uint8_t> target(static_cast<std::size_t>(w) * h * 4);
    ASSERT_TRUE(ScalePicture(source.data(), c.width, c.height, c.bytesPerPixel, target.data(),
                             w * 4, w, h));
    int worst = 0;
    for (int y = 0; y < h; y += 7) {
      for (int x = 0; x < w; x += 5) {
        for (int channel = 0; channel < 3; ++channel) {
          int sum = 0;
          for (int dy = 0; dy < c.factor; ++dy)
            for (int dx = 0; dx < c.factor; ++dx)
              sum += source[(static_cast<std::size_t>(y * c.factor + dy) * c.width + x * c.factor +
                             dx) *
                                c.bytesPerPixel +
                            channel];
          int mean = sum / (c.factor * c.factor);
          int got = target[(static_cast<std::size_t>(y) * w + x) * 4 + channel];
          worst = std::max(worst, std::abs(got - mean));
        }
        EXPECT_EQ(target[(static_cast<std::size_t>(y) * w + x) * 4 + 3], 255);
      }
    }
    EXPECT_LE(worst, 1) << c.width << "x" << c.height << " / " << c.factor;
  }
}

// The one-pass shrink of 32-bit pictures: every target pixel is the exact block mean,
// rounded half up, for factors with their own fast path (2, 3 across), the general one,
// the largest block it takes, odd target widths (the pixel after the pairs), and rows
// read upwards (a top-down picture given from its last row with a negative stride).
TEST(PictureScaler, BoxShrinkIsTheRoundedBlockMean) {
  struct Case {
    int targetWidth, targetHeight, fx, fy;
    bool upwards;
  };
  const Case cases[] = {
      {640, 360, 3, 3, false}, {640, 360, 3, 3, true}, {41, 7, 2, 2, false},
      {33, 5, 2, 3, true},     {31, 9, 3, 2, false},   {17, 4, 4, 4, false},
      {9, 3, 5, 51, true},     {1, 1, 255, 1, false},  {7, 6, 1, 1, false},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    const int width = c.targetWidth * c.fx, height = c.targetHeight * c.fy;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * height * 4);
    for (auto& byte : source)
      byte = static_cast<std::uint8_t>(random());
    // Blocks of all 255 and all 0 hit the ends of the division's range.
    for (int x = 0; x < c.fx * 4; ++x)
      source[x] = 255;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 4;
    const std::uint8_t* first = source.data();
    if (c.upwards)
      first += stride * (height - 1);
    // Source row r as the scaler sees it.
    auto row = [&](int r) { return first + (c.upwards ? -stride : stride) * r; };
    const int targetStride = c.targetWidth * 4 + 8;  // with a margin that must stay untouched
    std::vector<std::uint8_t> target(static_cast<std::size_t>(targetStride) * c.targetHeight, 0x5A);
    ASSERT_TRUE(BoxShrinkBgrx(first, c.upwards ? -stride : stride, width, height, target.data(),
                              targetStride, c.targetWidth, c.targetHeight));
    const int n = c.fx * c.fy;
    int wrong = 0;
    for (int y = 0; y < c.targetHeight; ++y) {
      for (int x = 0; x < c.targetWidth; ++x) {
        const std::uint8_t* got = &target[static_cast<std::size_t>(y) * targetStride + x * 4];
        for (int channel = 0; channel < 3; ++channel) {
          int sum = 0;
          for (int dy = 0; dy < c.fy; ++dy)
            for (int dx = 0; dx < c.fx; ++dx)
              sum += row(y * c.fy + dy)[(x * c.fx + dx) * 4 + channel];
          wrong += got[channel] != (sum + n / 2) / n;
        }
        wrong += got[3] != 255;
      }
      for (int m = c.targetWidth * 4; m < targetStride; ++m)
        wrong += target[static_cast<std::size_t>(y) * targetStride + m] != 0x5A;
    }
    EXPECT_EQ(wrong, 0) << c.targetWidth << "x" << c.targetHeight << " by " << c.fx << "x" << c.fy
                        << (c.upwards ? " upwards" : "");
  }
}

// A hand-checked block: 3 × 3 of blue 0..8 has the mean 4; green 1 at one pixel gives
// 1/9 → 0; red 5 at five pixels 25/9 → 3 (2.78 rounded up).
TEST(PictureScaler, BoxShrinkRoundsHalfUp) {
  std::vector<std::uint8_t> source(3 * 3 * 4, 0);
  for (int i = 0; i < 9; ++i) {
    source[i * 4] = static_cast<std::uint8_t>(i);
    source[i * 4 + 2] = i < 5 ? 5 : 0;
  }
  source[1] = 1;
  std::uint8_t target[4] = {};
  ASSERT_TRUE(BoxShrinkBgrx(source.data(), 12, 3, 3, target, 4, 1, 1));
  EXPECT_EQ(target[0], 4);
  EXPECT_EQ(target[1], 0);
  EXPECT_EQ(target[2], 3);
  EXPECT_EQ(target[3], 255);
}

// Sizes that are not a whole-factor shrink, or blocks too large for 16-bit sums, are
// refused (ScalePicture then takes the general scaler).
TEST(PictureScaler, BoxShrinkRefusesOtherSizes) {
  std::vector<std::uint8_t> buffer(512 * 4 * 2, 0);
  struct Case {
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
  };
  const Case cases[] = {
      {10, 10, 4, 5}, {10, 10, 5, 4}, {4, 4, 8, 2}, {256, 1, 1, 1}, {16, 16, 1, 1}};
  for (const Case& c : cases)
    EXPECT_FALSE(BoxShrinkBgrx(buffer.data(), c.sourceWidth * 4, c.sourceWidth, c.sourceHeight,
                               buffer.data() + 2048, 64, c.targetWidth, c.targetHeight))
        << c.sourceWidth << "x" << c.sourceHeight << " → " << c.targetWidth << "x"
        << c.targetHeight;
}

// ScalePictureRows with a negative stride reads a top-down picture as bottom-up: the
// result equals scaling the rows reversed in memory, for the whole-factor path and for
// the general one.
TEST(PictureScaler, NegativeStrideReadsRowsUpwards) {
  struct Case {
    int width, height, targetWidth, targetHeight;
  };
  const Case cases[] = {{96, 54, 32, 18}, {100, 70, 33, 20}, {40, 30, 40, 30}};
  std::mt19937 random(9);
  for (const Case& c : cases) {
    const std::size_t stride = static_cast<std::size_t>(c.width) * 4;
    std::vector<std::uint8_t> topDown(stride * c.height), bottomUp(stride * c.height);
    for (auto& byte : topDown)
      byte = static_cast<std::uint8_t>(random());
    for (int r = 0; r < c.height; ++r)
      std::copy_n(&topDown[stride * r], stride, &bottomUp[stride * (c.height - 1 - r)]);
    const std::size_t size = static_cast<std::size_t>(c.targetWidth) * c.targetHeight * 4;
    std::vector<std::uint8_t> fromUpwards(size), fromReversed(size);
    ASSERT_TRUE(ScalePictureRows(
        &topDown[stride * (c.height - 1)], -static_cast<std::ptrdiff_t>(stride), c.width, c.height,
        4, fromUpwards.data(), c.targetWidth * 4, c.targetWidth, c.targetHeight));
    ASSERT_TRUE(ScalePicture(bottomUp.data(), c.width, c.height, 4, fromReversed.data(),
                             c.targetWidth * 4, c.targetWidth, c.targetHeight));
    EXPECT_EQ(fromUpwards, fromReversed) << c.width << "x" << c.height;
  }
}

// Sizes that are no whole-factor shrink go through the general scaler, which splits the
// picture into planes and merges them back: blue, green and red stay in their bytes for
// 32-bit and 24-bit sources, shrinking, enlarging and at the same size. The left half
// of the source is one colour, the right half another; the middle of each half of the
// target keeps its colour.
TEST(PictureScaler, GeneralPathKeepsBlueGreenRedInTheirBytes) {
  struct Case {
    int width, height, targetWidth, targetHeight, bytesPerPixel;
  };
  const Case cases[] = {
      {100, 70, 33, 20, 4}, {20, 10, 50, 25, 4}, {100, 70, 33, 20, 3},
      {20, 10, 50, 25, 3},  {30, 20, 30, 20, 3},
  };
  const std::uint8_t left[3] = {10, 120, 230};  // blue, green, red
  const std::uint8_t right[3] = {200, 40, 90};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.width) * c.height *
                                     c.bytesPerPixel);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t* pixel =
            &source[(static_cast<std::size_t>(y) * c.width + x) * c.bytesPerPixel];
        std::copy_n(x < c.width / 2 ? left : right, 3, pixel);
        if (c.bytesPerPixel == 4)
          pixel[3] = 255;
      }
    }
    std::vector<std::uint8_t> target(static_cast<std::size_t>(c.targetWidth) * c.targetHeight * 4);
    ASSERT_TRUE(ScalePicture(source.data(), c.width, c.height, c.bytesPerPixel, target.data(),
                             c.targetWidth * 4, c.targetWidth, c.targetHeight));
    for (const auto& [x, colour] :
         {std::pair{c.targetWidth / 4, left}, std::pair{c.targetWidth * 3 / 4, right}}) {
      const std::uint8_t* got =
          &target[(static_cast<std::size_t>(c.targetHeight / 2) * c.targetWidth + x) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(got[channel], colour[channel], 1)
            << c.width << "x" << c.height << " → " << c.targetWidth << "x" << c.targetHeight
            << " at " << c.bytesPerPixel << " bytes, x " << x << ", byte " << channel;
      }
      EXPECT_EQ(got[3], 255);
    }
  }
}

TEST(PictureScaler, WritesOnlyItsAreaOfALargerPicture) {
  std::vector<std::uint8_t> source(300 * 200 * 4, 0x80);
  std::vector<std::uint8_t> canvas(640 * 360 * 4, 0x11);
  // A 160 × 90 area at column 480, row 0 of the canvas.
  ASSERT_TRUE(ScalePicture(source.data(), 300, 200, 4, canvas.data() + 480 * 4, 640 * 4, 160, 90));
  EXPECT_EQ(canvas[479 * 4], 0x11);
  EXPECT_EQ(canvas[480 * 4], 0x80);
  EXPECT_EQ(canvas[(89 * 640 + 639) * 4], 0x80);
  EXPECT_EQ(canvas[(90 * 640 + 600) * 4], 0x11);
}

TEST(PictureScaler, RefusesWhatItCannotScale) {
  std::vector<std::uint8_t> buffer(64 * 64 * 4);
  EXPECT_FALSE(ScalePicture(buffer.data(), 8, 8, 2, buffer.data(), 32, 8, 8));
  EXPECT_FALSE(ScalePicture(nullptr, 8, 8, 4, buffer.data(), 32, 8, 8));
  EXPECT_FALSE(ScalePicture(buffer.data(), 0, 8, 4, buffer.data(), 32, 8, 8));
}

}  // namespace
