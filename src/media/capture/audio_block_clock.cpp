#include "media/capture/audio_block_clock.h"

std::uint32_t AudioBlockClock::Stamp(std::uint32_t now, std::size_t bytes) {
  if (anchored_ && bytesPerSecond_ != 0) {
    const std::uint32_t counted =
        anchor_ + static_cast<std::uint32_t>(bytesSinceAnchor_ * 1000 / bytesPerSecond_);
    // The block's samples were captured before it arrived, so the count normally runs a
    // little behind the clock. Far behind, it waits to see whether a backlog follows
    // (a late block) before it believes samples were lost and starts again from the
    // clock. A count ahead of the clock means the first blocks arrived late and the
    // rest in a burst: the samples are all there, so counting goes on; starting again
    // from the clock would make the timestamps step backwards.
    const long long behind = static_cast<long long>(now) - counted;
    bool keepCounting = behind <= static_cast<long long>(maxDriftMs_);
    if (keepCounting) {
      farBehind_ = false;
    } else {
      if (!farBehind_) {
        farBehind_ = true;
        farSince_ = now;
      }
      keepCounting = now - farSince_ < confirmMs_;
    }
    if (keepCounting) {
      bytesSinceAnchor_ += bytes;
      return counted;
    }
  }
  anchored_ = true;
  farBehind_ = false;
  anchor_ = now;
  bytesSinceAnchor_ = bytes;
  return now;
}
