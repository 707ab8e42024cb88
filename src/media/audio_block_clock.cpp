#include "media/audio_block_clock.h"

#include <cstdlib>

std::uint32_t AudioBlockClock::Stamp(std::uint32_t now, std::size_t bytes) {
  std::uint32_t counted = 0;
  if (anchored_ && bytesPerSecond_ != 0) {
    counted = anchor_ + static_cast<std::uint32_t>(bytesSinceAnchor_ * 1000 / bytesPerSecond_);
    // The block's samples were captured before it arrived, so the count normally runs a
    // little behind the clock; far off either way means samples were lost or the device
    // paused.
    const long long drift = static_cast<long long>(now) - counted;
    if (std::llabs(drift) > maxDriftMs_)
      anchored_ = false;
  }
  if (!anchored_) {
    anchored_ = true;
    anchor_ = now;
    bytesSinceAnchor_ = 0;
    counted = now;
  }
  bytesSinceAnchor_ += bytes;
  return counted;
}
