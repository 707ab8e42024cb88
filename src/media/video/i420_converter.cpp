/*
 * Checks a picture's depth and length, compares its bytes with the last converted picture and runs
 * RgbToI420 only when they differ. While converted_ is set, i420_ holds its conversion; failures
 * clear converted_ through Reset().
 */
#include "media/video/i420_converter.h"

#include <cstring>

#include "media/video/rgb_to_i420.h"

namespace {

std::uint64_t PixelBytes(const DataBuffer& picture) {
  return static_cast<std::uint64_t>(picture.width) * picture.height * (picture.bitCount / 8);
}

bool SamePixels(const DataBuffer& a, const DataBuffer& b) {
  if (a.width != b.width || a.height != b.height || a.bitCount != b.bitCount)
    return false;
  if (&a == &b)
    return true;
  return std::memcmp(a.data(), b.data(), PixelBytes(a)) == 0;
}

}  // namespace

const std::uint8_t* I420Converter::Convert(const DataBufferRef& picture) {
  reused_ = false;
  const int bytesPerPixel = static_cast<int>(picture ? picture->bitCount / 8 : 0);
  // The length check comes first because both the comparison and the conversion read PixelBytes
  // bytes.
  if (!picture || !picture->data() || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
      picture->length < PixelBytes(*picture)) {
    Reset();
    return nullptr;
  }
  if (converted_ && SamePixels(*converted_, *picture)) {
    reused_ = true;
    // The pixels are equal, so i420_ fits the newer picture too and the older one can be released.
    converted_ = picture;
    return i420_.data();
  }
  const int width = static_cast<int>(picture->width);
  const int height = static_cast<int>(picture->height);
  i420_.resize(I420Size(width, height));
  if (!RgbToI420(picture->data(), width, height, bytesPerPixel, i420_.data())) {
    Reset();
    return nullptr;
  }
  converted_ = picture;
  return i420_.data();
}

void I420Converter::Reset() {
  converted_ = nullptr;
  reused_ = false;
}
