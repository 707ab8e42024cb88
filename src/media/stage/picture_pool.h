// PicturePool: the few picture buffers a stage delivered last, handed out again once
// every stage that received one has let it go, so a stage that sends a picture of the
// same size many times a second does not allocate (and fault in) about a megabyte for
// each. A buffer is handed out again only while the pool holds its last reference: a
// consumer may keep a picture as long as it likes; that buffer is simply passed over
// (and freed when the consumer lets go, if the pool has dropped it meanwhile). Any
// thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "media/stage/data_buffer.h"

class PicturePool {
 public:
  // Keeps at most `kept` buffers (at least 1).
  explicit PicturePool(std::size_t kept);

  // A buffer of `size` bytes (size > 0) whose bytes are left as they are (the caller
  // writes every one), every other field 0 as in a new one; null when memory runs out.
  DataBufferRef Take(std::size_t size);
  // Lets go of every kept buffer (pictures still held elsewhere stay valid).
  void Clear();

 private:
  const std::size_t kept_;
  std::mutex lock_;
  std::vector<DataBufferRef> buffers_;  // oldest first
};
