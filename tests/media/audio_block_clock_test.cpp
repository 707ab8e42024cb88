#include "media/audio_block_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kBytesPerSecond = 32000 * 4;  // 32 kHz, 16-bit stereo
constexpr std::size_t kBlock = 4096;                  // 32 ms

TEST(AudioBlockClockTest, BurstyArrivalsStillRiseByTheBlockDuration) {
  AudioBlockClock clock(kBytesPerSecond);
  // Blocks handed over in bursts: arrival times jump ahead and bunch up.
  const std::uint32_t arrivals[] = {1000, 1001, 1002, 1120, 1121, 1122, 1123, 1250, 1251};
  std::vector<std::uint32_t> stamps;
  for (std::uint32_t now : arrivals)
    stamps.push_back(clock.Stamp(now, kBlock));
  for (std::size_t i = 0; i < stamps.size(); ++i)
    EXPECT_EQ(stamps[i], 1000u + 32u * i) << i;
}

TEST(AudioBlockClockTest, StartsAgainFromTheClockWhenFarOff) {
  AudioBlockClock clock(kBytesPerSecond, 200);
  EXPECT_EQ(clock.Stamp(500, kBlock), 500u);
  EXPECT_EQ(clock.Stamp(532, kBlock), 532u);
  // The device paused for two seconds: the count would say 564, the clock 2600.
  EXPECT_EQ(clock.Stamp(2600, kBlock), 2600u);
  EXPECT_EQ(clock.Stamp(2640, kBlock), 2632u);
  // Within the allowed drift the count wins.
  EXPECT_EQ(clock.Stamp(2800, kBlock), 2664u);
  clock.Reset();
  EXPECT_EQ(clock.Stamp(9000, kBlock), 9000u);
}

TEST(AudioBlockClockTest, ACountAheadOfTheClockNeverStepsBackwards) {
  AudioBlockClock clock(kBytesPerSecond, 200);
  // The first block arrived late and the device's backlog followed at once: ten blocks
  // (320 ms of sound) within 10 ms of the clock.
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < 10; ++i) {
    std::uint32_t stamp = clock.Stamp(3000 + i, kBlock);
    EXPECT_EQ(stamp, 3000u + 32u * i) << i;
    EXPECT_GE(stamp, previous) << i;
    previous = stamp;
  }
  // Then blocks come at the device's pace again; the count keeps its lead.
  EXPECT_EQ(clock.Stamp(3042, kBlock), 3320u);
}

TEST(AudioBlockClockTest, PartialBlocksCountByTheirBytes) {
  AudioBlockClock clock(kBytesPerSecond);
  EXPECT_EQ(clock.Stamp(100, 1280), 100u);  // 10 ms
  EXPECT_EQ(clock.Stamp(100, 2560), 110u);  // 20 ms
  EXPECT_EQ(clock.Stamp(100, kBlock), 130u);
}

}  // namespace
