#include "media/stage/media_clock.h"

#include <chrono>

std::uint32_t SystemTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

MediaClock& MediaClock::Instance() {
  static MediaClock clock(&SystemTickCount);
  return clock;
}

MediaClock::MediaClock(TickSource ticks) : ticks_(std::move(ticks)) {}

std::uint32_t MediaClock::Elapsed() {
  std::uint32_t now = ticks_();
  std::uint32_t start = start_.load();
  if (start == 0) {
    // A tick count of exactly 0 cannot serve as the start mark; 1 ms off is harmless.
    std::uint32_t mark = now == 0 ? 1 : now;
    if (start_.compare_exchange_strong(start, mark))
      return 0;
  }
  return now >= start ? now - start : 0;
}
