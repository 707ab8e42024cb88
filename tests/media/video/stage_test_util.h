// Helpers for the stage tests: an observer that collects what a stage delivers (on the
// stage's thread) and lets the test wait for a count, a hand-moved tick source, and
// picture makers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/stage/data_buffer.h"
#include "media/stage/source_observer.h"

class CollectingObserver : public ISourceObserver {
 public:
  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // True once at least `count` buffers arrived (waits at most 10 s).
  bool WaitFor(std::size_t count);
  std::vector<DataBufferRef> Take();
  std::size_t size();

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<DataBufferRef> buffers_;
};

class ManualTicks {
 public:
  explicit ManualTicks(std::uint32_t start = 10000) : now_(start) {}
  std::uint32_t operator()() const { return now_.load(); }
  void Advance(std::uint32_t ms) { now_.fetch_add(ms); }
  void Set(std::uint32_t ms) { now_.store(ms); }

 private:
  std::atomic<std::uint32_t> now_;
};

// A bottom-up picture of width × height at 24 or 32 bits, every pixel from `pixel(x, y)`
// with y counted from the top of the picture.
template <typename PixelFunction>
DataBufferRef MakePicture(int width, int height, int bitCount, PixelFunction pixel) {
  const int bytes = bitCount / 8;
  DataBufferRef picture = MakeRef<DataBuffer>(static_cast<std::size_t>(width) * height * bytes);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture->data() + static_cast<std::size_t>(height - 1 - y) * width * bytes;
    for (int x = 0; x < width; ++x) {
      std::uint32_t bgr = pixel(x, y);  // 0xRRGGBB
      row[x * bytes] = static_cast<std::uint8_t>(bgr);
      row[x * bytes + 1] = static_cast<std::uint8_t>(bgr >> 8);
      row[x * bytes + 2] = static_cast<std::uint8_t>(bgr >> 16);
      if (bytes == 4)
        row[x * bytes + 3] = 0x5A;  // must be ignored
    }
  }
  picture->width = static_cast<std::uint32_t>(width);
  picture->height = static_cast<std::uint32_t>(height);
  picture->bitCount = static_cast<std::uint32_t>(bitCount);
  return picture;
}

DataBufferRef SolidPicture(int width, int height, int bitCount, std::uint32_t rgb);
// The 0xRRGGBB of the pixel (x, y from the top) of a bottom-up picture.
std::uint32_t PixelAt(const DataBuffer& picture, int x, int y);
