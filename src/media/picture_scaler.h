// ScalePicture: scales a BGR picture (24 or 32 bits per pixel) into a 32-bit BGRX
// target area with an area-averaging (box) filter when shrinking and bilinear
// filtering when enlarging. Rows keep their order, so a bottom-up source gives a
// bottom-up result. Any thread (scratch planes are per thread); the caller owns both.
#pragma once

#include <cstdint>

// `source`: rows of sourceWidth × bytesPerPixel bytes, packed. `target`: the first
// pixel of the target area inside a larger picture whose rows are targetStride bytes.
// False for sizes or depths it cannot handle.
bool ScalePicture(const std::uint8_t* source,
                  int sourceWidth,
                  int sourceHeight,
                  int bytesPerPixel,
                  std::uint8_t* target,
                  int targetStride,
                  int targetWidth,
                  int targetHeight);
