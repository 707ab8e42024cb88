// The H.264 stage's conversion reuses the one before only for the very same pixels.
#include "media/video/i420_converter.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/video/rgb_to_i420.h"

namespace {

struct Shape {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bitCount;
};

// A picture of `shape` with varied bytes, byte `changed` (if any) turned over.
DataBufferRef MakePicture(Shape shape, long changed = -1) {
  const std::size_t size =
      static_cast<std::size_t>(shape.width) * shape.height * shape.bitCount / 8;
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 97);
  if (changed >= 0)
    bytes[static_cast<std::size_t>(changed)] ^= 0xFF;
  DataBufferRef picture = MakeRef<DataBuffer>(bytes.data(), bytes.size());
  picture->width = shape.width;
  picture->height = shape.height;
  picture->bitCount = shape.bitCount;
  return picture;
}

std::vector<std::uint8_t> Fresh(const DataBuffer& picture) {
  std::vector<std::uint8_t> out(
      I420Size(static_cast<int>(picture.width), static_cast<int>(picture.height)));
  EXPECT_TRUE(RgbToI420(picture.data(), static_cast<int>(picture.width),
                        static_cast<int>(picture.height), static_cast<int>(picture.bitCount / 8),
                        out.data()));
  return out;
}

constexpr Shape kWide{64, 36, 32};
constexpr Shape kTall{36, 64, 32};
constexpr Shape kWide24{64, 36, 24};
constexpr Shape kOdd{63, 36, 32};

struct Step {
  Shape shape;
  long changed;   // byte turned over, -1 for none
  bool converts;  // false: cannot be converted
  bool reused;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

class I420ConverterTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(I420ConverterTest, GivesTheFreshConversionOfEveryPicture) {
  I420Converter converter;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(testing::Message() << "step " << index++);
    DataBufferRef picture = MakePicture(step.shape, step.changed);
    const std::uint8_t* out = converter.Convert(picture);
    if (!step.converts) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(converter.reused(), step.reused);
    std::vector<std::uint8_t> fresh = Fresh(*picture);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + fresh.size()), fresh);
  }
}

const long kLastWide = 64 * 36 * 4 - 1;

INSTANTIATE_TEST_SUITE_P(
    Sequences,
    I420ConverterTest,
    testing::Values(
        // Desktop mode's copy and a still desktop: the same pixels in other buffers.
        SequenceCase{"SamePixelsAgain",
                     {{kWide, -1, true, false}, {kWide, -1, true, true}, {kWide, -1, true, true}}},
        // One byte anywhere, even the last one, makes it a new picture.
        SequenceCase{"LastByteChanged",
                     {{kWide, -1, true, false}, {kWide, kLastWide, true, false}}},
        SequenceCase{"FirstByteChanged", {{kWide, -1, true, false}, {kWide, 0, true, false}}},
        SequenceCase{
            "BackToTheFirst",
            {{kWide, -1, true, false}, {kWide, 500, true, false}, {kWide, -1, true, false}}},
        // The same bytes read as another shape or depth are another picture.
        SequenceCase{"SameBytesOtherShape", {{kWide, -1, true, false}, {kTall, -1, true, false}}},
        SequenceCase{"OtherDepth", {{kWide24, -1, true, false}, {kWide, -1, true, false}}},
        // A picture that cannot be converted forgets the one before.
        SequenceCase{
            "AfterAnUnconvertible",
            {{kWide, -1, true, false}, {kOdd, -1, false, false}, {kWide, -1, true, false}}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(I420ConverterTest, AfterResetConvertsAgain) {
  I420Converter converter;
  ASSERT_NE(converter.Convert(MakePicture(kWide)), nullptr);
  converter.Reset();
  ASSERT_NE(converter.Convert(MakePicture(kWide)), nullptr);
  EXPECT_FALSE(converter.reused());
}

TEST(I420ConverterTest, AShortBufferIsNotConverted) {
  I420Converter converter;
  DataBufferRef picture = MakePicture(kWide);
  picture->length -= 1;
  EXPECT_EQ(converter.Convert(picture), nullptr);
  EXPECT_EQ(converter.Convert(nullptr), nullptr);
}

}  // namespace
