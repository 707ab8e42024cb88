// AudioBlockClock: timestamps for captured audio blocks. A block's time is the media
// clock at the first block plus the duration of the samples before it, so timestamps
// rise by exactly a block's duration even when the sound system hands blocks over in
// bursts (arrival times jitter by tens of milliseconds, which would make an audio
// stream's timestamps step backwards). When the count falls more than `maxDriftMs`
// behind the clock (the device paused or lost samples), it starts again from the clock;
// a count ahead of the clock (a late first block, then a burst) goes on counting, so
// timestamps never step backwards.
// One thread (the capture's streaming thread); Reset before a new run.
#pragma once

#include <cstddef>
#include <cstdint>

class AudioBlockClock {
 public:
  AudioBlockClock(std::uint32_t bytesPerSecond, std::uint32_t maxDriftMs = 200)
      : bytesPerSecond_(bytesPerSecond), maxDriftMs_(maxDriftMs) {}

  void Reset() { anchored_ = false; }

  // The timestamp of a block of `bytes` that arrived when the media clock read `now`.
  std::uint32_t Stamp(std::uint32_t now, std::size_t bytes);

 private:
  std::uint32_t bytesPerSecond_;
  std::uint32_t maxDriftMs_;
  bool anchored_ = false;
  std::uint32_t anchor_ = 0;
  std::uint64_t bytesSinceAnchor_ = 0;
};
