/*
 * Measures how loud a block of microphone samples is in decibels and scales meter values to
 * pixels, keeping no state between calls.
 */
#include "media/audio/mic_level.h"

#include <algorithm>
#include <cmath>

int MicrophoneLevel(const std::uint8_t* samples, std::size_t bytes) {
  const std::size_t count = bytes / 2;
  if (!samples || count == 0)
    return -96;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto sample = static_cast<std::int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
    sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(sample)));
  }
  const std::uint64_t mean = sum / count;
  // Silence returns early, because log10(0) is minus infinity, which no int can hold.
  if (mean == 0)
    return -96;
  return static_cast<int>(std::trunc(20.0 * std::log10(static_cast<double>(mean) / 65535.0)));
}

int MeterWidth(int value, int fullWidth) {
  return std::clamp(value, 0, 100) * fullWidth / 100;
}
