// ScreenCapture: pictures of the desktop, in the system's terms. The desktop is the
// primary monitor (RandR's primary output, else the first active one, else the whole
// screen); pictures start at its top-left corner and come out as bottom-up 32-bit BGRX
// rows. A capture object belongs to the thread that opened it; the shared-memory
// segment is kept between grabs of the same size. Where the server reports damage, the
// capture also tells whether anything was drawn on the screen since its last picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Rows read in place: the top row first, each `stride` bytes after the one above it.
struct ScreenRows {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
};

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The desktop's area on the screen.
  virtual ScreenArea DesktopArea() const = 0;
  // Copies width × height pixels from the desktop's top-left corner into `target`
  // (width × 4 × height bytes, bottom row first); whatever lies beyond the screen is
  // black. False when the picture could not be read.
  virtual bool Grab(int width, int height, std::uint8_t* target) = 0;
  // Whether GrabRowsInPlace can lend a picture of width × height (it lies wholly on
  // the screen and the capture reads into memory of its own).
  virtual bool CanLend(int width, int height) const {
    (void)width;
    (void)height;
    return false;
  }
  // Reads `count` rows of `width` pixels, starting `first` rows below the desktop's top
  // edge, into the capture's own memory (the shared-memory segment, or the server's
  // reply) without copying them, and points `rows` at them (32-bit BGRX, top row
  // first); they stay valid until the next grab or the capture's end. False when they
  // could not be read, lie partly beyond the screen, or CanLend says no.
  virtual bool GrabRowsInPlace(int first, int width, int count, ScreenRows& rows) {
    (void)first;
    (void)width;
    (void)count;
    (void)rows;
    return false;
  }
  // Whether grabs go through shared memory.
  virtual bool UsesSharedMemory() const = 0;
  // True only when the server reports damage, a picture was read before (by Grab, or
  // by GrabRowsInPlace from its top row), and nothing has been drawn anywhere on the
  // screen since that read began; anything drawn before this call is seen. False
  // ("assume it changed") whenever it cannot tell. The mouse pointer is not part of
  // the pictures and does not count.
  virtual bool UnchangedSinceLastGrab() { return false; }
};

// Connects to the X server named by `display` (DISPLAY when empty). Null when there is
// none or its screen is not a 24/32-bit true-colour screen.
std::unique_ptr<ScreenCapture> OpenScreenCapture(const std::string& display = "");

// The desktop's area on the server named by `display`, or nothing without a server.
std::optional<ScreenArea> QueryDesktopArea(const std::string& display = "");

}  // namespace platform
