// MediaClock: the process-wide media time base. Elapsed() is 0 on its first call and
// counts milliseconds from there; every capture stage stamps its buffers with it, so
// the timestamps of one process share one origin. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class MediaClock {
 public:
  using TickSource = std::function<std::uint32_t()>;

  // The process's clock, on the system's monotonic millisecond tick.
  static MediaClock& Instance();

  // A clock on another tick source (tests move it by hand).
  explicit MediaClock(TickSource ticks);

  std::uint32_t Elapsed();

 private:
  TickSource ticks_;
  std::atomic<std::uint32_t> start_{0};
};

// Milliseconds of the monotonic clock, wrapping at 2^32 as the system tick count does.
std::uint32_t SystemTickCount();
