#include "media/picture_scaler.h"

#include <libyuv.h>

#include <vector>

// Why planes: libyuv's packed 32-bit scaler reads a 2 × 2 neighbourhood whatever the
// filter, which aliases a desktop of text shrunk by three (about 16 dB against the
// exact area average). Its per-plane box filter averages the whole footprint (about
// 49 dB) at a few milliseconds for 1920 × 1080 → 640 × 360; Cairo's good filter is as
// sharp but about seven times slower (measured in bench/).

namespace {

struct Planes {
  std::vector<std::uint8_t> source[3];
  std::vector<std::uint8_t> target[3];
};

Planes& ThreadPlanes() {
  thread_local Planes planes;
  return planes;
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
  Planes& planes = ThreadPlanes();
  const std::size_t sourceSize = static_cast<std::size_t>(sourceWidth) * sourceHeight;
  const std::size_t targetSize = static_cast<std::size_t>(targetWidth) * targetHeight;
  for (int i = 0; i < 3; ++i) {
    planes.source[i].resize(sourceSize);
    planes.target[i].resize(targetSize);
  }
  // Plane k holds byte k of each pixel (blue, green, red). libyuv's 32-bit "ARGB" is
  // B, G, R, A in memory while its 24-bit "RGB" is R, G, B in memory.
  if (bytesPerPixel == 4) {
    libyuv::SplitARGBPlane(source, sourceWidth * 4, planes.source[2].data(), sourceWidth,
                           planes.source[1].data(), sourceWidth, planes.source[0].data(),
                           sourceWidth, nullptr, 0, sourceWidth, sourceHeight);
  } else {
    libyuv::SplitRGBPlane(source, sourceWidth * 3, planes.source[0].data(), sourceWidth,
                          planes.source[1].data(), sourceWidth, planes.source[2].data(),
                          sourceWidth, sourceWidth, sourceHeight);
  }
  for (int i = 0; i < 3; ++i) {
    libyuv::ScalePlane(planes.source[i].data(), sourceWidth, sourceWidth, sourceHeight,
                       planes.target[i].data(), targetWidth, targetWidth, targetHeight,
                       libyuv::kFilterBox);
  }
  libyuv::MergeARGBPlane(planes.target[2].data(), targetWidth, planes.target[1].data(), targetWidth,
                         planes.target[0].data(), targetWidth, nullptr, 0, target, targetStride,
                         targetWidth, targetHeight);
  return true;
}
