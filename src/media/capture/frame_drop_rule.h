// FrameDropRule: thins a camera's picture rate down to the asked rate by dropping a
// fixed share of each cycle of pictures (30 -> 20: two of every three pass). Used by
// the camera graph on the capture thread; Reset() from the controlling thread while no
// capture runs.
#pragma once

#include <cstdint>

class FrameDropRule {
 public:
  FrameDropRule() = default;
  // From the camera's delivered rate and the asked rate: drops only when asked < device.
  static FrameDropRule FromRates(std::uint32_t deviceRate, std::uint32_t askedRate);

  // Counts one picture; true when it passes.
  bool Pass();
  void Reset() { counter_ = 0; }

  std::uint32_t cycle() const { return cycle_; }
  std::uint32_t dropCount() const { return dropCount_; }

 private:
  std::uint32_t cycle_ = 1;
  std::uint32_t dropCount_ = 0;
  std::uint32_t counter_ = 0;
};
