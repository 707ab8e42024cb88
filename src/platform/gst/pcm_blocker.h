// PcmBlocker: cuts a stream of PCM bytes, arriving in pieces of any size, into blocks
// of exactly one size, keeping the remainder for the next piece. Not thread-safe: one
// caller (the capture pipeline's streaming thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class PcmBlocker {
 public:
  using BlockHandler = std::function<void(const std::uint8_t* block, std::size_t size)>;

  explicit PcmBlocker(std::size_t blockSize);

  // Calls `handler` once per completed block, in order.
  void Push(const std::uint8_t* data, std::size_t size, const BlockHandler& handler);
  // Drops a partial block (when capture stops).
  void Reset() { filled_ = 0; }
  std::size_t pending() const { return filled_; }

 private:
  std::vector<std::uint8_t> block_;
  std::size_t filled_ = 0;
};

}  // namespace platform
