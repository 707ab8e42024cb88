// I420Converter: the H.264 stage's colour conversion, done once for a run of pictures
// with the same pixels. Desktop mode sends each composed picture twice (the copy one
// millisecond on) and a still desktop sends the same pixels for as long as it stays
// still; such a picture reuses the conversion of the one before instead of converting
// again. The converter holds the picture it converted last (a delivered picture is
// never written again while held), so the comparison is with its real bytes. Worker
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "media/stage/data_buffer.h"

class I420Converter {
 public:
  // The I420 bytes (I420Size) of a bottom-up 24- or 32-bit picture of even size; null
  // when it cannot be converted. Valid until the next call or Reset().
  const std::uint8_t* Convert(const DataBufferRef& picture);
  // Whether the last Convert() reused the conversion before it.
  bool reused() const { return reused_; }
  // Lets go of the picture held.
  void Reset();

 private:
  DataBufferRef converted_;
  std::vector<std::uint8_t> i420_;
  bool reused_ = false;
};
