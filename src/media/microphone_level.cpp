/*
 * Turns 16-bit samples into a meter level, from typed samples or raw bytes, with the same
 * arithmetic in both functions.
 */
#include "media/microphone_level.h"

#include <cmath>
#include <cstring>

int MicrophoneLevel(const std::int16_t* samples, std::size_t count) {
  if (!samples || count == 0)
    return -96;
  std::uint64_t sum = 0;
  // Widening to int first lets -32768 become 32768.
  for (std::size_t i = 0; i < count; ++i)
    sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(samples[i])));
  std::uint64_t mean = sum / count;
  if (mean == 0)
    return -96;
  // The cast truncates toward zero: mean 32768 gives -6.02, so -6.
  return static_cast<int>(20.0 * std::log10(static_cast<double>(mean) / 65535.0));
}

int MicrophoneLevelOfBytes(const std::uint8_t* bytes, std::size_t size) {
  std::size_t count = size / 2;
  if (!bytes || count == 0)
    return -96;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample;
    // Copied because the bytes may not be aligned for 16-bit reads.
    std::memcpy(&sample, bytes + 2 * i, 2);
    sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(sample)));
  }
  std::uint64_t mean = sum / count;
  if (mean == 0)
    return -96;
  return static_cast<int>(20.0 * std::log10(static_cast<double>(mean) / 65535.0));
}
