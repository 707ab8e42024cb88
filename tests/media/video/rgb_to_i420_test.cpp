/*
 * Pins the RGB to I420 conversion down to single bytes, on pictures small enough to work out by
 * hand and on a random one. The converter writes Y, then U, then V into one vector sized by
 * I420Size, and the tests compare positions in it.
 */
#include "media/video/rgb_to_i420.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/video/stage_test_util.h"

namespace {

// `rgb` is written 0xRRGGBB; y, u and v are the bytes expected for a picture filled with it, so
// 0xFF0000 must give 82, 90, 240.
struct ColourCase {
  const char* name;
  std::uint32_t rgb;
  std::uint8_t y, u, v;
};

// BT.601 studio-range values of the primaries and the extremes.
const ColourCase kColours[] = {
    {"black", 0x000000, 16, 128, 128}, {"white", 0xFFFFFF, 235, 128, 128},
    {"red", 0xFF0000, 82, 90, 240},    {"green", 0x00FF00, 144, 54, 34},
    {"blue", 0x0000FF, 41, 240, 110},
};

class Rgb24ToI420Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Rgb24ToI420Colours, SolidPictureGivesTheTableValues) {
  const ColourCase& colour = GetParam();
  for (int bits : {24, 32}) {
    DataBufferRef picture = SolidPicture(4, 2, bits, colour.rgb);
    std::vector<std::uint8_t> out(I420Size(4, 2));
    ASSERT_TRUE(RgbToI420(picture->data(), 4, 2, bits / 8, out.data()));
    // A 4 x 2 picture has 8 luma bytes, then one U and one V for each 2 x 2 block: U at 8 and 9, V
    // at 10 and 11.
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(out[i], colour.y) << bits;
    EXPECT_EQ(out[8], colour.u);
    EXPECT_EQ(out[9], colour.u);
    EXPECT_EQ(out[10], colour.v);
    EXPECT_EQ(out[11], colour.v);
  }
}

INSTANTIATE_TEST_SUITE_P(Primaries,
                         Rgb24ToI420Colours,
                         ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

// White in the odd columns exposes averaging: the first block's U would be (90 + 128 + 240 + 128)
// / 4, about 147, instead of red's 90.
TEST(Rgb24ToI420, OutputIsTopDownAndChromaIsSampledNotAveraged) {
  // Top row: red, white, green, white. Bottom row: blue, white, black, white.
  const std::uint32_t top[] = {0xFF0000, 0xFFFFFF, 0x00FF00, 0xFFFFFF};
  const std::uint32_t bottom[] = {0x0000FF, 0xFFFFFF, 0x000000, 0xFFFFFF};
  DataBufferRef picture =
      MakePicture(4, 2, 24, [&](int x, int y) { return y == 0 ? top[x] : bottom[x]; });
  std::vector<std::uint8_t> out(I420Size(4, 2));
  ASSERT_TRUE(Rgb24ToI420(picture->data(), 4, 2, out.data()));
  const std::vector<std::uint8_t> expected = {
      82,  235, 144, 235,  // Y, top row
      41,  235, 16,  235,  // Y, bottom row
      90,  54,             // U from the top row's red and green
      110, 128,            // V from the bottom row's blue and black
  };
  EXPECT_EQ(out, expected);
}

TEST(Rgb24ToI420, ThirtyTwoAndTwentyFourBitPicturesGiveTheSameBytes) {
  // The fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  std::vector<std::uint32_t> pixels(64 * 36);
  for (auto& pixel : pixels)
    pixel = random() & 0xFFFFFF;
  auto pixel = [&](int x, int y) { return pixels[y * 64 + x]; };
  DataBufferRef rgb24 = MakePicture(64, 36, 24, pixel);
  DataBufferRef rgb32 = MakePicture(64, 36, 32, pixel);
  std::vector<std::uint8_t> from24(I420Size(64, 36)), from32(I420Size(64, 36));
  ASSERT_TRUE(RgbToI420(rgb24->data(), 64, 36, 3, from24.data()));
  ASSERT_TRUE(RgbToI420(rgb32->data(), 64, 36, 4, from32.data()));
  EXPECT_EQ(from24, from32);
}

TEST(Rgb24ToI420, RefusesOddSizesAndOtherDepths) {
  // Each call breaks one rule: odd width, odd height, two bytes per pixel, no input. The buffers
  // exceed what these sizes need.
  std::vector<std::uint8_t> in(4 * 4 * 4), out(64);
  EXPECT_FALSE(RgbToI420(in.data(), 3, 2, 3, out.data()));
  EXPECT_FALSE(RgbToI420(in.data(), 2, 3, 3, out.data()));
  EXPECT_FALSE(RgbToI420(in.data(), 2, 2, 2, out.data()));
  EXPECT_FALSE(RgbToI420(nullptr, 2, 2, 3, out.data()));
}

}  // namespace
