// RenderAdapter: what the presentation source holds to take snapshots of the
// presentation area (the page with the teacher's annotations) as it was last painted.
// The toolkit's render control implements it; GetSnapshot may be called from any
// thread (the control moves the request onto the user-interface thread itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A snapshot: bottom-up rows of 24- or 32-bit BGR(A) pixels, owned by the caller.
struct RenderSnapshot {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerRow = 0;
  std::uint16_t bitsPerPixel = 0;
  // The rows in a new block, unless the caller lent one (below).
  std::unique_ptr<std::uint8_t[]> pixels;

  // Set by a caller that takes snapshots many times a second and keeps blocks to use
  // again: asked once for a block of the snapshot's size in bytes. The rows go into the
  // block it returns and `lent` points at it (`pixels` stays empty); when it returns
  // null the rows go into a new block in `pixels`.
  std::function<std::uint8_t*(std::size_t bytes)> lend;
  std::uint8_t* lent = nullptr;

  // The rows, wherever they went; null when there is no snapshot.
  const std::uint8_t* rows() const { return lent ? lent : pixels.get(); }
};

class RenderAdapter {
 public:
  virtual ~RenderAdapter() = default;
  // 1 with `out` filled; 0 when there is nothing painted yet (out left empty).
  virtual int GetSnapshot(RenderSnapshot& out) = 0;
};
