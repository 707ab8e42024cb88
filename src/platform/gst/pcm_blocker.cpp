/*
 * Cuts incoming bytes into equal blocks, copying only those that span pieces.
 */
#include "platform/gst/pcm_blocker.h"

#include <algorithm>
#include <cstring>

namespace platform {

// At least one byte, since a zero-sized block would keep Push() looping forever.
PcmBlocker::PcmBlocker(std::size_t blockSize) : block_(std::max<std::size_t>(blockSize, 1)) {}

void PcmBlocker::Push(const std::uint8_t* data, std::size_t size, const BlockHandler& handler) {
  while (size > 0) {
    // Whole blocks straight from the input when nothing is pending.
    if (filled_ == 0 && size >= block_.size()) {
      handler(data, block_.size());
      data += block_.size();
      size -= block_.size();
      continue;
    }
    // With 4000 of 4096 bytes pending, a 300-byte piece gives 96 here and leaves 204 pending.
    std::size_t take = std::min(size, block_.size() - filled_);
    std::memcpy(block_.data() + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ == block_.size()) {
      filled_ = 0;
      handler(block_.data(), block_.size());
    }
  }
}

}  // namespace platform
