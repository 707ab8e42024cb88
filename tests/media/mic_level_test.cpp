// The microphone level of the meters: the integer mean of the absolute samples in dB
// below 65535, truncated toward zero, and the meter width it gives.
#include "media/audio/mic_level.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> Samples(const std::vector<int>& values) {
  std::vector<std::uint8_t> bytes;
  for (int value : values) {
    auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  return bytes;
}

TEST(MicrophoneLevelTest, MeanOfAbsoluteSamplesInDecibelsBelowFullRange) {
  struct Case {
    std::vector<int> samples;
    int level;
  } cases[] = {
      {{0, 0, 0, 0}, -96},                // silence
      {{1, -1}, -96},                     // 20·log10(1/65535) = -96.3 → -96
      {{32767, -32768}, -6},              // full scale: mean 32767
      {{1000, -1000, 1000, -1000}, -36},  // -36.3 → -36
      {{3, 0}, -96},                      // integer mean 1
      {{6553, -6553}, -20},               // -20.0001 → -20
  };
  for (const Case& c : cases) {
    auto bytes = Samples(c.samples);
    EXPECT_EQ(MicrophoneLevel(bytes.data(), bytes.size()), c.level) << c.samples[0];
  }
}

TEST(MicrophoneLevelTest, AnOddTrailingByteAndAnEmptyBlockCountAsNothing) {
  auto bytes = Samples({1000, -1000});
  bytes.push_back(0x7F);
  EXPECT_EQ(MicrophoneLevel(bytes.data(), bytes.size()), -36);
  EXPECT_EQ(MicrophoneLevel(bytes.data(), 1), -96);
  EXPECT_EQ(MicrophoneLevel(nullptr, 0), -96);
}

TEST(MicrophoneLevelTest, MeterWidthOfTheRoomBar) {
  // The room's bar is 57 px: silence (4) gives 2 px, full scale (94) 53 px.
  EXPECT_EQ(MeterWidth(-96 + 100, 57), 2);
  EXPECT_EQ(MeterWidth(-6 + 100, 57), 53);
  EXPECT_EQ(MeterWidth(150, 57), 57);
  EXPECT_EQ(MeterWidth(-5, 57), 0);
}

}  // namespace
