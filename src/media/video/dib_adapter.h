// DibAdapter: what a picture producer holds to show pictures in an on-screen bitmap
// control. The toolkit's adapter implements it for its DibControl; the DIB connector
// calls it on the user-interface thread only. The producer keeps the pixels alive
// until it hands over the next frame.
#pragma once

#include <cstdint>

// A device-independent bitmap as a control shows it: rows bottom-up, BGR(A).
struct DibFrame {
  std::uint32_t type = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerRow = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitsPerPixel = 0;
  const std::uint8_t* pixels = nullptr;  // borrowed from the producer
};

class DibAdapter {
 public:
  virtual ~DibAdapter() = default;
  // 1 when the control took the frame (the producer then keeps its pixels alive until
  // the next frame); 0 when there is no visible control. An all-zero frame blanks it.
  virtual int SetFrame(const DibFrame& frame) = 0;
};
