#include "media/picture_scaler.h"

#include <libyuv.h>

#include <algorithm>
#include <vector>

// Why planes: libyuv's packed 32-bit scaler reads a 2 × 2 neighbourhood whatever the
// filter, which aliases a desktop of text shrunk by three (about 16 dB against the
// exact area average). Its per-plane box filter averages the whole footprint (about
// 49 dB) at a few milliseconds for 1920 × 1080 → 640 × 360; Cairo's good filter is as
// sharp but several times slower (bench/video_micro_bench).

namespace {

struct Planes {
  std::vector<std::uint8_t> source[3];
  std::vector<std::uint8_t> target[3];
};

Planes& ThreadPlanes() {
  thread_local Planes planes;
  return planes;
}

// Plane k holds byte k of each pixel (blue, green, red). libyuv's 32-bit "ARGB" is
// B, G, R, A in memory while its 24-bit "RGB" is R, G, B in memory.
void Split(const std::uint8_t* source, int width, int rows, int bytesPerPixel, Planes& planes) {
  if (bytesPerPixel == 4) {
    libyuv::SplitARGBPlane(source, width * 4, planes.source[2].data(), width,
                           planes.source[1].data(), width, planes.source[0].data(), width, nullptr,
                           0, width, rows);
  } else {
    libyuv::SplitRGBPlane(source, width * 3, planes.source[0].data(), width,
                          planes.source[1].data(), width, planes.source[2].data(), width, width,
                          rows);
  }
}

void ScaleAndMerge(int sourceWidth,
                   int sourceRows,
                   std::uint8_t* target,
                   int targetStride,
                   int targetWidth,
                   int targetRows,
                   Planes& planes) {
  for (int i = 0; i < 3; ++i) {
    libyuv::ScalePlane(planes.source[i].data(), sourceWidth, sourceWidth, sourceRows,
                       planes.target[i].data(), targetWidth, targetWidth, targetRows,
                       libyuv::kFilterBox);
  }
  libyuv::MergeARGBPlane(planes.target[2].data(), targetWidth, planes.target[1].data(), targetWidth,
                         planes.target[0].data(), targetWidth, nullptr, 0, target, targetStride,
                         targetWidth, targetRows);
}

}  // namespace

bool ScalePicture(const std::uint8_t* source,
                  int sourceWidth,
                  int sourceHeight,
                  int bytesPerPixel,
                  std::uint8_t* target,
                  int targetStride,
                  int targetWidth,
                  int targetHeight) {
  if (!source || !target || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 ||
      targetHeight <= 0)
    return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4)
    return false;
  if (sourceWidth == targetWidth && sourceHeight == targetHeight && bytesPerPixel == 4) {
    // Same size: a plain copy of the rows.
    return libyuv::ARGBCopy(source, sourceWidth * 4, target, targetStride, targetWidth,
                            targetHeight) == 0;
  }
  // A whole number of source rows per target row (1080 → 360): the picture is done in
  // bands of target rows whose planes stay in the cache, with the same result, since
  // each target row averages its own source rows only. Otherwise in one piece.
  int bandRows = targetHeight;
  int factor = 0;
  if (sourceHeight > targetHeight && sourceHeight % targetHeight == 0) {
    factor = sourceHeight / targetHeight;
    bandRows = std::min(targetHeight, std::max(1, 16 / factor * 4));
  }
  const int sourceBandRows = factor ? bandRows * factor : sourceHeight;
  Planes& planes = ThreadPlanes();
  for (int i = 0; i < 3; ++i) {
    planes.source[i].resize(static_cast<std::size_t>(sourceWidth) * sourceBandRows);
    planes.target[i].resize(static_cast<std::size_t>(targetWidth) * bandRows);
  }
  if (!factor) {
    Split(source, sourceWidth, sourceHeight, bytesPerPixel, planes);
    ScaleAndMerge(sourceWidth, sourceHeight, target, targetStride, targetWidth, targetHeight,
                  planes);
    return true;
  }
  const std::size_t sourceStride = static_cast<std::size_t>(sourceWidth) * bytesPerPixel;
  for (int row = 0; row < targetHeight; row += bandRows) {
    const int rows = std::min(bandRows, targetHeight - row);
    Split(source + sourceStride * static_cast<std::size_t>(row) * factor, sourceWidth,
          rows * factor, bytesPerPixel, planes);
    ScaleAndMerge(sourceWidth, rows * factor, target + static_cast<std::size_t>(targetStride) * row,
                  targetStride, targetWidth, rows, planes);
  }
  return true;
}
