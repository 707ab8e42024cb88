// RenderAdapter: what the presentation source holds to take snapshots of the
// presentation area (the page with the teacher's annotations) as it was last painted.
// The toolkit's render control implements it; GetSnapshot may be called from any
// thread (the control moves the request onto the user-interface thread itself).
#pragma once

#include <cstdint>
#include <memory>

// A snapshot: bottom-up rows of 24- or 32-bit BGR(A) pixels, owned by the caller.
struct RenderSnapshot {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerRow = 0;
  std::uint16_t bitsPerPixel = 0;
  std::unique_ptr<std::uint8_t[]> pixels;
};

class RenderAdapter {
 public:
  virtual ~RenderAdapter() = default;
  // 1 with `out` filled; 0 when there is nothing painted yet (out left empty).
  virtual int GetSnapshot(RenderSnapshot& out) = 0;
};
