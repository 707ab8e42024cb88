/*
 * Turns a bottom-up BGR picture into I420 in one pass over its rows. RgbToI420 checks the
 * arguments and picks the pixel size; Convert then walks the rows from the top of the picture,
 * writing luma for each and one chroma row, U or V in turn.
 */
#include "media/video/rgb_to_i420.h"

// The row loops are written so that GCC vectorises them (no aliasing, fixed pixel
// size as a template constant, integer arithmetic in 32-bit lanes).
#pragma GCC optimize("O3")

namespace {

template <int kBpp>
inline void LumaRow(const std::uint8_t* __restrict row, int width, std::uint8_t* __restrict y) {
  for (int x = 0; x < width; ++x) {
    int b = row[x * kBpp], g = row[x * kBpp + 1], r = row[x * kBpp + 2];
    // The weights add up to 220, so white gives (56100 + 128) >> 8 = 219, plus 16 = 235, and black
    // gives 16.
    y[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  }
}

template <int kBpp>
inline void URow(const std::uint8_t* __restrict row, int width, std::uint8_t* __restrict u) {
  for (int x = 0; x < width / 2; ++x) {
    const std::uint8_t* p = row + 2 * x * kBpp;
    int b = p[0], g = p[1], r = p[2];
    // The weights cancel out, so any grey gives 128. Pure blue gives 112 + 128 = 240; yellow gives
    // -112 + 128 = 16, as the shift rounds down.
    u[x] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  }
}

template <int kBpp>
inline void VRow(const std::uint8_t* __restrict row, int width, std::uint8_t* __restrict v) {
  for (int x = 0; x < width / 2; ++x) {
    const std::uint8_t* p = row + 2 * x * kBpp;
    int b = p[0], g = p[1], r = p[2];
    v[x] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
}

template <int kBpp>
inline void Convert(const std::uint8_t* source, int width, int height, std::uint8_t* target) {
  const std::size_t stride = static_cast<std::size_t>(width) * kBpp;
  std::uint8_t* yPlane = target;
  // For 640 × 360, U starts at byte 230400 and V at 288000, and V ends at 345600, which is
  // I420Size.
  std::uint8_t* uPlane = yPlane + static_cast<std::size_t>(width) * height;
  std::uint8_t* vPlane = uPlane + static_cast<std::size_t>(width / 2) * (height / 2);
  for (int outRow = 0; outRow < height; ++outRow) {
    // Output row 0 is the top of the picture: the last source row.
    const std::uint8_t* row = source + stride * (height - 1 - outRow);
    LumaRow<kBpp>(row, width, yPlane + static_cast<std::size_t>(width) * outRow);
    // Two output rows share one chroma row: at width 640, rows 2 and 3 both give offset 320, one
    // in each plane.
    std::size_t chromaRow = static_cast<std::size_t>(width / 2) * (outRow / 2);
    if (outRow % 2 == 0)
      URow<kBpp>(row, width, uPlane + chromaRow);
    else
      VRow<kBpp>(row, width, vPlane + chromaRow);
  }
}

}  // namespace

std::size_t I420Size(int width, int height) {
  return static_cast<std::size_t>(width) * height * 3 / 2;
}

bool RgbToI420(const std::uint8_t* source,
               int width,
               int height,
               int bytesPerPixel,
               std::uint8_t* target) {
  // Odd sizes are refused before anything is written, since halving them would drop the last
  // column or row of chroma.
  if (!source || !target || width <= 0 || height <= 0 || width % 2 || height % 2)
    return false;
  if (bytesPerPixel == 3)
    Convert<3>(source, width, height, target);
  else if (bytesPerPixel == 4)
    Convert<4>(source, width, height, target);
  else
    return false;
  return true;
}
