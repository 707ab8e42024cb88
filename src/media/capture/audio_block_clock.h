// AudioBlockClock: timestamps for captured audio blocks. A block's time is the media
// clock at the first block plus the duration of the samples before it, so timestamps
// rise by exactly a block's duration even when the sound system hands blocks over in
// bursts (arrival times jitter by tens of milliseconds, which would make an audio
// stream's timestamps step backwards).
//
// A count far behind the clock (more than `maxDriftMs`) has two causes. On a loaded
// machine a block can arrive hundreds of milliseconds late with the rest of the
// backlog right behind it: the samples are all there and the count catches up. When
// the device paused or lost samples the count stays behind. So a count far behind goes
// on counting for `confirmMs`, and starts again from the clock (a step forward) only
// when it is still far behind then; starting again at once would put the audio ahead
// of the video by the late block's delay for the rest of the stream. A count ahead of
// the clock (a late first block, then a burst) goes on counting, so timestamps never
// step backwards.
// One thread (the capture's streaming thread); Reset before a new run.
#pragma once

#include <cstddef>
#include <cstdint>

class AudioBlockClock {
 public:
  AudioBlockClock(std::uint32_t bytesPerSecond,
                  std::uint32_t maxDriftMs = 200,
                  std::uint32_t confirmMs = 300)
      : bytesPerSecond_(bytesPerSecond), maxDriftMs_(maxDriftMs), confirmMs_(confirmMs) {}

  void Reset() { anchored_ = false; }

  // The timestamp of a block of `bytes` that arrived when the media clock read `now`.
  std::uint32_t Stamp(std::uint32_t now, std::size_t bytes);

 private:
  std::uint32_t bytesPerSecond_;
  std::uint32_t maxDriftMs_;
  std::uint32_t confirmMs_;
  bool anchored_ = false;
  std::uint32_t anchor_ = 0;
  std::uint64_t bytesSinceAnchor_ = 0;
  bool farBehind_ = false;  // the count has been far behind since `farSince_`
  std::uint32_t farSince_ = 0;
};
