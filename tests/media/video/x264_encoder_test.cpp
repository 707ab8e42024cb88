/*
 * Drives an H.264 encoder picture by picture with a synthetic moving pattern and checks its output
 * at the level of NAL units. Each picture goes from RGB through the I420 conversion into Encode,
 * and the frame that comes back is cut at its length prefixes into unit types. Each test makes its
 * own encoder, so picture counts and IDR state start fresh.
 */
#include "media/codec/x264_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/video/rgb_to_i420.h"
#include "media/video/stage_test_util.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;

std::vector<std::uint8_t> I420Of(int frame) {
  DataBufferRef picture = MakePicture(kWidth, kHeight, 24, [frame](int x, int y) {
    // The pattern slides one column to the left per frame, so consecutive pictures differ: pixel
    // (10, 0) of frame 1 has the value of pixel (11, 0) of frame 0.
    return ((x + frame) * 3 << 16) | (y * 2 << 8) | 0x40;
  });
  std::vector<std::uint8_t> i420(I420Size(kWidth, kHeight));
  Rgb24ToI420(picture->data(), kWidth, kHeight, i420.data());
  return i420;
}

// The NAL unit types of a length-prefixed frame; fails the test on a broken prefix.
std::vector<int> UnitTypes(const std::uint8_t* data, std::size_t size) {
  std::vector<int> types;
  std::size_t at = 0;
  while (at + 4 <= size) {
    // Big-endian length: 00 00 01 2C gives 300. The first byte is widened before the shift because
    // 0x80 << 24 does not fit in an int.
    std::size_t length =
        (std::size_t(data[at]) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
    EXPECT_GT(length, 0u);
    EXPECT_LE(at + 4 + length, size);
    // EXPECT does not leave the function, so this break keeps the header read below inside the
    // data.
    if (length == 0 || at + 4 + length > size)
      break;
    EXPECT_EQ(data[at + 4] & 0x80, 0) << "forbidden bit";
    types.push_back(data[at + 4] & 0x1F);
    at += 4 + length;
  }
  EXPECT_EQ(at, size) << "units do not fill the frame";
  return types;
}

TEST(X264Encoder, EveryPictureGivesItsFrameAtOnceStartingWithAnIdr) {
  X264Encoder encoder;
  ASSERT_EQ(encoder.Open(kWidth, kHeight, 400, 20), 0);
  std::vector<std::uint8_t> out(kWidth * kHeight * 3);
  for (int frame = 0; frame < 10; ++frame) {
    std::size_t written = 0;
    bool idr = false;
    ASSERT_EQ(encoder.Encode(I420Of(frame).data(), out.data(), out.size(), &written, &idr, false),
              0);
    ASSERT_GT(written, 0u) << "picture " << frame << " gave no frame (encoder delay)";
    EXPECT_EQ(idr, frame == 0) << frame;
    std::vector<int> types = UnitTypes(out.data(), written);
    ASSERT_FALSE(types.empty());
    // Type 5 is an IDR slice and 1 a non-IDR slice; looking at the last unit allows for parameter
    // sets or SEI before it.
    EXPECT_EQ(types.back(), frame == 0 ? 5 : 1);
  }
}

TEST(X264Encoder, ParameterSetsAreUnitsWithoutPrefix) {
  X264Encoder encoder;
  ASSERT_EQ(encoder.Open(kWidth, kHeight, 400, 20), 0);
  ASSERT_TRUE(encoder.sps());
  ASSERT_TRUE(encoder.pps());
  EXPECT_EQ(encoder.sps()->data()[0] & 0x1F, 7);
  EXPECT_EQ(encoder.pps()->data()[0] & 0x1F, 8);
  // Baseline profile (66): CAVLC, no B-frames, no 8x8 transform, no weighted prediction.
  EXPECT_EQ(encoder.sps()->data()[1], 66);
}

TEST(X264Encoder, ForcedIdrIsHonoured) {
  X264Encoder encoder;
  ASSERT_EQ(encoder.Open(kWidth, kHeight, 400, 20), 0);
  std::vector<std::uint8_t> out(kWidth * kHeight * 3);
  std::size_t written = 0;
  bool idr = false;
  for (int frame = 0; frame < 5; ++frame)
    ASSERT_EQ(encoder.Encode(I420Of(frame).data(), out.data(), out.size(), &written, &idr, false),
              0);
  // Proves that the IDR below comes from the force flag and not from a leftover value.
  EXPECT_FALSE(idr);
  ASSERT_EQ(encoder.Encode(I420Of(5).data(), out.data(), out.size(), &written, &idr, true), 0);
  EXPECT_TRUE(idr);
  EXPECT_EQ(UnitTypes(out.data(), written).back(), 5);
}

TEST(X264Encoder, RefusedParametersLeaveEncodeFailing) {
  X264Encoder encoder;
  EXPECT_EQ(encoder.Open(0, 0, 400, 20), -1);
  std::vector<std::uint8_t> in(64), out(64);
  // Set to a non-zero value so that the last check shows Encode resetting it even when it fails.
  std::size_t written = 1;
  bool idr = true;
  EXPECT_EQ(encoder.Encode(in.data(), out.data(), out.size(), &written, &idr, false), -1);
  EXPECT_EQ(written, 0u);
}

}  // namespace
