/*
 * Buffers delivered on one thread are gathered under a mutex until the test thread waits for a
 * count and takes them; the picture helpers work on unpadded rows.
 */
#include "media/video/stage_test_util.h"

void CollectingObserver::OnNewSource(const std::string&, DataBufferRef buffer) {
  {
    std::lock_guard guard(lock_);
    buffers_.push_back(std::move(buffer));
  }
  arrived_.notify_all();
}

bool CollectingObserver::WaitFor(std::size_t count) {
  std::unique_lock guard(lock_);
  // The predicate is tested first, so buffers that arrived earlier count too.
  return arrived_.wait_for(guard, std::chrono::seconds(10),
                           [&] { return buffers_.size() >= count; });
}

std::vector<DataBufferRef> CollectingObserver::Take() {
  std::lock_guard guard(lock_);
  // Moving empties the list, so the next WaitFor counts from zero.
  return std::move(buffers_);
}

std::size_t CollectingObserver::size() {
  std::lock_guard guard(lock_);
  return buffers_.size();
}

DataBufferRef SolidPicture(int width, int height, int bitCount, std::uint32_t rgb) {
  return MakePicture(width, height, bitCount, [rgb](int, int) { return rgb; });
}

std::uint32_t PixelAt(const DataBuffer& picture, int x, int y) {
  const int bytes = static_cast<int>(picture.bitCount / 8);
  // Bottom row comes first: at height 96, y = 0 reads stored row 95.
  const std::uint8_t* p =
      picture.data() +
      (static_cast<std::size_t>(picture.height - 1 - y) * picture.width + x) * bytes;
  return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}
