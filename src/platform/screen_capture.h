// ScreenCapture: pictures of the desktop, in the system's terms, whatever the display
// system: pictures start at the desktop's top-left corner and come out as bottom-up
// 32-bit BGRX rows. A capture object belongs to the thread that opened it. The X11
// capture (platform/x11) reads the screen when asked; the screen-cast portal's
// (platform/portal) keeps the newest picture the compositor sent and lends that.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // Whether pictures can be read now. A capture that needs a conversation first (the
  // portal's) is kStarting until its first picture came, and kFailed once it cannot
  // give new ones (the reason in FailureReason()); the last picture stays readable.
  enum class Status { kStarting, kReady, kFailed };
  virtual Status CurrentStatus() const { return Status::kReady; }
  virtual std::string FailureReason() const { return {}; }
  // True when the capture's own stream decides the pictures' size (DesktopArea() is the
  // size of the picture the next grab gives), not the caller's rectangle.
  virtual bool SizedByItself() const { return false; }
  // True only when the server reports damage, a picture was read before (by Grab, or
  // by GrabRowsInPlace from its top row), and nothing has been drawn anywhere on the
  // screen since that read began; anything drawn before this call is seen. False
  // ("assume it changed") whenever it cannot tell. The mouse pointer is not part of
  // the pictures and does not count.
  virtual bool UnchangedSinceLastGrab() { return false; }
};

}  // namespace platform
