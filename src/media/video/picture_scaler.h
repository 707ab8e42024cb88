// ScalePicture: scales a BGR picture (24 or 32 bits per pixel) into a 32-bit BGRX
// target area with an area-averaging (box) filter when shrinking and bilinear
// filtering when enlarging. Rows keep their order, so a bottom-up source gives a
// bottom-up result. Any thread (scratch rows are per thread); the caller owns both.
#pragma once

#include <cstddef>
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

// The same with the source's rows `sourceStride` bytes apart, counted from the row at
// `source`; a negative stride reads rows that lie in memory in the other order (a
// top-down picture read from its last row is a bottom-up one).
bool ScalePictureRows(const std::uint8_t* source,
                      std::ptrdiff_t sourceStride,
                      int sourceWidth,
                      int sourceHeight,
                      int bytesPerPixel,
                      std::uint8_t* target,
                      int targetStride,
                      int targetWidth,
                      int targetHeight);

// Shrinks a 32-bit picture by whole factors (sourceWidth / targetWidth and
// sourceHeight / targetHeight, at most 255 pixels per block) in one pass: each target
// pixel is the exact mean of its block, rounded half up, fourth byte 255. False (and
// nothing written) when the sizes are not such a shrink. ScalePictureRows uses it
// whenever they are; exposed for the tests and the micro-benchmark.
bool BoxShrinkBgrx(const std::uint8_t* source,
                   std::ptrdiff_t sourceStride,
                   int sourceWidth,
                   int sourceHeight,
                   std::uint8_t* target,
                   int targetStride,
                   int targetWidth,
                   int targetHeight);
