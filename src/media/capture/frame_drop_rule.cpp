/*
 * Passes the first pictures of each cycle and drops the rest.
 */
#include "media/capture/frame_drop_rule.h"

#include <numeric>

FrameDropRule FrameDropRule::FromRates(std::uint32_t deviceRate, std::uint32_t askedRate) {
  FrameDropRule rule;
  if (askedRate == 0 || deviceRate == 0 || askedRate >= deviceRate)
    return rule;
  // 30 and 20 share 10: cycle 3, drop count 1, so counts 0 and 1 pass and 2 does not.
  std::uint32_t divisor = std::gcd(deviceRate, askedRate);
  rule.cycle_ = deviceRate / divisor;
  rule.dropCount_ = deviceRate / divisor - askedRate / divisor;
  return rule;
}

bool FrameDropRule::Pass() {
  if (dropCount_ == 0)
    return true;
  std::uint32_t n = counter_;
  if (++counter_ == cycle_)
    counter_ = 0;
  return n % cycle_ < cycle_ - dropCount_;
}
