#include "media/capture/audio_block_clock.h"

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

TEST(AudioBlockClockTest, StartsAgainFromTheClockWhenFarOffForLongerThanTheConfirmTime) {
  AudioBlockClock clock(kBytesPerSecond, 200, 300);
  EXPECT_EQ(clock.Stamp(500, kBlock), 500u);
  EXPECT_EQ(clock.Stamp(532, kBlock), 532u);
  // The device paused for two seconds: the count says 564, the clock 2600. Blocks come
  // at the device's pace again and the count stays far behind: it goes on counting
  // until it has been behind for 300 ms of the clock, then starts again from the clock.
  EXPECT_EQ(clock.Stamp(2600, kBlock), 564u);
  EXPECT_EQ(clock.Stamp(2632, kBlock), 596u);
  EXPECT_EQ(clock.Stamp(2899, kBlock), 628u);
  EXPECT_EQ(clock.Stamp(2900, kBlock), 2900u);
  EXPECT_EQ(clock.Stamp(2940, kBlock), 2932u);
  // Within the allowed drift the count wins.
  EXPECT_EQ(clock.Stamp(3100, kBlock), 2964u);
  clock.Reset();
  EXPECT_EQ(clock.Stamp(9000, kBlock), 9000u);
}

// Seen in a 30-minute class on a loaded machine: one microphone block arrived 340 ms
// late with the device's backlog right behind it. Starting again from the clock at the
// late block put the audio 340 ms ahead of the video for the rest of the class.
TEST(AudioBlockClockTest, ALateBlockWithItsBacklogBehindItKeepsTheCount) {
  AudioBlockClock clock(kBytesPerSecond, 200, 300);
  std::uint32_t now = 1000;
  for (std::uint32_t i = 0; i < 20; ++i, now += 32)
    EXPECT_EQ(clock.Stamp(now, kBlock), 1000u + 32u * i) << i;
  // Block 20 (captured at 1640) arrives at 1980; eleven more blocks follow at once.
  now = 1980;
  for (std::uint32_t i = 20; i < 32; ++i, ++now)
    EXPECT_EQ(clock.Stamp(now, kBlock), 1000u + 32u * i) << i;
  // Then the device's pace again: the count is within the drift, nothing stepped.
  for (std::uint32_t i = 32; i < 60; ++i) {
    now = 1000 + 32 * i + 10;
    EXPECT_EQ(clock.Stamp(now, kBlock), 1000u + 32u * i) << i;
  }
}

// A late block whose backlog catches up, then a pause: each far-behind spell is timed
// from its own first block.
TEST(AudioBlockClockTest, EachFarBehindSpellIsTimedFromItsOwnStart) {
  AudioBlockClock clock(kBytesPerSecond, 200, 300);
  EXPECT_EQ(clock.Stamp(0, kBlock), 0u);
  EXPECT_EQ(clock.Stamp(500, kBlock), 32u);       // far behind from 500
  EXPECT_EQ(clock.Stamp(501, 14 * kBlock), 64u);  // the backlog
  EXPECT_EQ(clock.Stamp(502, kBlock), 512u);      // caught up: within the drift
  EXPECT_EQ(clock.Stamp(1300, kBlock), 544u);     // far behind again, from 1300
  EXPECT_EQ(clock.Stamp(1599, kBlock), 576u);
  EXPECT_EQ(clock.Stamp(1600, kBlock), 1600u);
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
