// Rgb24ToI420: the colour conversion in front of the H.264 encoder. A bottom-up BGR
// picture (24 or 32 bits per pixel, rows packed without padding) becomes top-down
// I420 with integer BT.601 studio-range arithmetic; chroma is point-sampled: U from
// the even rows, V from the odd rows, both at the even columns. Pure functions, any
// thread; the caller owns both blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the I420 picture of a width × height picture (width × height × 3 / 2).
std::size_t I420Size(int width, int height);

// `source`: height rows of width × bytesPerPixel bytes (3 or 4; the fourth byte of a
// 32-bit pixel is ignored), bottom row first. `target`: I420Size(width, height) bytes:
// the Y plane, then U, then V. Width and height are even. False for other sizes.
bool RgbToI420(const std::uint8_t* source,
               int width,
               int height,
               int bytesPerPixel,
               std::uint8_t* target);

// The 24-bit form.
inline bool Rgb24ToI420(const std::uint8_t* source, int width, int height, std::uint8_t* target) {
  return RgbToI420(source, width, height, 3, target);
}
