#include "media/stage/media_clock.h"

#include <gtest/gtest.h>

TEST(MediaClockTest, FirstCallIsZeroThenCountsAndNeverGoesBelowZero) {
  std::uint32_t now = 5000;
  MediaClock clock([&] { return now; });
  EXPECT_EQ(clock.Elapsed(), 0u);
  now += 40;
  EXPECT_EQ(clock.Elapsed(), 40u);
  now = 100;  // the tick count wrapped below the start
  EXPECT_EQ(clock.Elapsed(), 0u);
}
