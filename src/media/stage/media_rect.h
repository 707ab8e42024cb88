// MediaRect: a rectangle in pixels (left, top, right, bottom), as the room controller
// hands capture areas and layouts to the stages. Plain value.
#pragma once

#include <cstdint>

struct MediaRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
};
