#include "media/picture_scaler.h"

#include <gtest/gtest.h>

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
