/*
 * Checks that PcmBlocker turns pieces of any size into blocks of a fixed size. Push calls the
 * callback once for each block it completes and keeps the remainder for the next Push, until Reset
 * discards it.
 */
#include "platform/gst/pcm_blocker.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct BlockCase {
  std::vector<std::size_t> pieces;
  std::size_t blocks;
  std::size_t left;
};

class PcmBlockerTest : public testing::TestWithParam<BlockCase> {};

TEST_P(PcmBlockerTest, CutsAnyPiecesIntoWholeBlocksInOrder) {
  const BlockCase& c = GetParam();
  std::size_t total = std::accumulate(c.pieces.begin(), c.pieces.end(), std::size_t{0});
  std::vector<std::uint8_t> stream(total);
  // i * 7 alone repeats every 256 bytes and would make all blocks alike; i / 251 sets them apart,
  // so swapped or repeated blocks are noticed.
  for (std::size_t i = 0; i < total; ++i)
    stream[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  platform::PcmBlocker blocker(4096);
  std::vector<std::uint8_t> out;
  std::size_t blocks = 0;
  std::size_t offset = 0;
  for (std::size_t piece : c.pieces) {
    blocker.Push(stream.data() + offset, piece, [&](const std::uint8_t* block, std::size_t size) {
      EXPECT_EQ(size, 4096u);
      out.insert(out.end(), block, block + size);
      ++blocks;
    });
    offset += piece;
  }
  EXPECT_EQ(blocks, c.blocks);
  EXPECT_EQ(blocker.pending(), c.left);
  ASSERT_EQ(out.size(), blocks * 4096);
  // Compares whole blocks only; the tail is covered by pending().
  EXPECT_TRUE(std::equal(out.begin(), out.end(), stream.begin()));
}

// Four pieces of 1764 make 7056 bytes: one block and 2960 left. 3000 + 9000 + 100 make 12100: two
// blocks and 3908 left.
INSTANTIATE_TEST_SUITE_P(Pieces,
                         PcmBlockerTest,
                         testing::Values(BlockCase{{4096}, 1, 0},
                                         BlockCase{{4095}, 0, 4095},
                                         BlockCase{{4095, 1}, 1, 0},
                                         BlockCase{{1764, 1764, 1764, 1764}, 1, 2960},
                                         BlockCase{{10000}, 2, 1808},
                                         BlockCase{{3000, 9000, 100}, 2, 3908}));

TEST(PcmBlockerResetTest, ResetDropsThePartialBlock) {
  platform::PcmBlocker blocker(8);
  std::vector<std::uint8_t> first(5, 1), second(8, 2);
  std::vector<std::uint8_t> got;
  auto keep = [&](const std::uint8_t* block, std::size_t size) { got.assign(block, block + size); };
  blocker.Push(first.data(), first.size(), keep);
  // Without this, the block would be five 1s followed by three 2s.
  blocker.Reset();
  blocker.Push(second.data(), second.size(), keep);
  EXPECT_EQ(got, second);
}

}  // namespace
