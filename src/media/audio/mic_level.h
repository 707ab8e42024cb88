// The microphone level that meters show: over a block of signed 16-bit little-endian
// samples, m = the integer mean of the absolute sample values; the level is -96 when m
// is 0, else 20 * log10(m / 65535) truncated toward zero (about -6 at full scale).
// Meters add 100 to it. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

int MicrophoneLevel(const std::uint8_t* samples, std::size_t bytes);

// The width in pixels of a meter bar `fullWidth` wide for a level + 100 value `value`
// (values above 100 count as 100, below 0 as 0).
int MeterWidth(int value, int fullWidth);
