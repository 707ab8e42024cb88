#include "media/stage/picture_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kSize = 4096;

struct Step {
  std::size_t size;
  int release;  // the step whose picture the consumer lets go first, or -1
  int sameAs;   // the step whose buffer must come back, or -1 for one nobody holds
};

struct PoolCase {
  std::string name;
  std::size_t kept;
  std::vector<Step> steps;
};

// Every picture taken is kept by the consumer (filled with its step's number) until a
// later step lets it go; at every step, and at the end, each picture still held must
// carry its own bytes.
TEST(PicturePoolTest, HandsOutABufferAgainOnlyOnceNobodyElseHoldsIt) {
  const PoolCase cases[] = {
      {"a released picture comes back", 2, {{kSize, -1, -1}, {kSize, 0, 0}}},
      {"a held picture is passed over", 2, {{kSize, -1, -1}, {kSize, -1, -1}}},
      {"a held picture comes back once released",
       2,
       {{kSize, -1, -1}, {kSize, -1, -1}, {kSize, 0, 0}, {kSize, 1, 1}}},
      {"a free picture of another size is not used",
       2,
       {{kSize, -1, -1}, {2 * kSize, 0, -1}, {kSize, -1, 0}}},
      {"a full pool of held pictures drops the oldest, which its holder keeps",
       2,
       {{kSize, -1, -1}, {kSize, -1, -1}, {kSize, -1, -1}, {kSize, 0, -1}, {kSize, 2, 2}}},
      {"a full pool drops a free picture of another size before the oldest",
       2,
       {{kSize, -1, -1}, {2 * kSize, -1, -1}, {3 * kSize, 1, -1}, {kSize, 0, 0}}},
      {"a pool of one reuses its only picture", 1, {{kSize, -1, -1}, {kSize, 0, 0}, {kSize, 1, 1}}},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    PicturePool pool(c.kept);
    std::vector<DataBufferRef> held(c.steps.size());
    std::vector<const DataBuffer*> taken(c.steps.size());
    auto checkHeld = [&] {
      for (std::size_t i = 0; i < held.size(); ++i) {
        if (!held[i])
          continue;
        for (std::size_t b = 0; b < held[i]->length; b += 97)
          ASSERT_EQ(held[i]->data()[b], static_cast<std::uint8_t>(i + 1)) << "step " << i;
      }
    };
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.release >= 0)
        held[step.release].reset();
      DataBufferRef picture = pool.Take(step.size);
      ASSERT_TRUE(picture) << "step " << i;
      ASSERT_EQ(picture->length, step.size);
      // Every field but the bytes as in a new buffer, whatever the last user set.
      EXPECT_EQ(picture->type, DataType_Raw);
      EXPECT_EQ(picture->timestamp, 0u);
      EXPECT_EQ(picture->keyFrame, 0u);
      EXPECT_EQ(picture->width, 0u);
      EXPECT_EQ(picture->height, 0u);
      EXPECT_EQ(picture->bitCount, 0u);
      if (step.sameAs >= 0) {
        // The same buffer, bytes untouched (a new block at the old address would not
        // have them all: the allocator writes into freed memory).
        EXPECT_EQ(picture.get(), taken[step.sameAs]) << "step " << i;
        const std::vector<std::uint8_t> before(step.size,
                                               static_cast<std::uint8_t>(step.sameAs + 1));
        EXPECT_EQ(0, std::memcmp(picture->data(), before.data(), step.size)) << "step " << i;
      }
      for (const DataBufferRef& other : held) {
        if (other) {
          EXPECT_NE(picture.get(), other.get()) << "step " << i;
          EXPECT_NE(picture->data(), other->data()) << "step " << i;
        }
      }
      std::memset(picture->data(), static_cast<int>(i + 1), picture->length);
      picture->type = DataType_Video;
      picture->timestamp = 1000 + static_cast<std::uint32_t>(i);
      picture->keyFrame = 1;
      picture->width = picture->height = picture->bitCount = 7;
      taken[i] = picture.get();
      held[i] = std::move(picture);
      checkHeld();
    }
  }
}

TEST(PicturePoolTest, NothingForAnEmptySize) {
  PicturePool pool(2);
  EXPECT_FALSE(pool.Take(0));
}

TEST(PicturePoolTest, ClearLetsGoOfTheKeptPicturesButNotOfHeldOnes) {
  PicturePool pool(2);
  DataBufferRef held = pool.Take(kSize);
  std::memset(held->data(), 0x33, kSize);
  pool.Take(kSize);  // let go at once: kept by the pool only
  pool.Clear();
  // The pool no longer has the free one; the held one is the consumer's alone.
  EXPECT_EQ(held->RefCount(), 1);
  DataBufferRef next = pool.Take(kSize);
  EXPECT_NE(next.get(), held.get());
  EXPECT_EQ(held->data()[kSize - 1], 0x33);
}

// Producers on several threads share a pool while consumers keep pictures for a while
// (as a slow encoder or a preview does): a picture handed out twice at once would have
// its bytes overwritten under its holder.
TEST(PicturePoolTest, ThreadsNeverShareAPictureTheyHold) {
  PicturePool pool(4);
  constexpr int kThreads = 3;
  constexpr int kRounds = 3000;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::deque<std::pair<DataBufferRef, std::uint32_t>> kept;  // with its stamp
      for (int round = 0; round < kRounds; ++round) {
        DataBufferRef picture = pool.Take(256);
        if (!picture) {
          ++faults[t];
          continue;
        }
        const std::uint32_t stamp = static_cast<std::uint32_t>(t << 24 | round);
        for (std::size_t at = 0; at < 256; at += sizeof stamp)
          std::memcpy(picture->data() + at, &stamp, sizeof stamp);
        kept.emplace_back(std::move(picture), stamp);
        // Hold between one and three pictures, varying with the round.
        while (kept.size() > static_cast<std::size_t>(1 + round % 3)) {
          const auto& [oldest, expected] = kept.front();
          for (std::size_t at = 0; at < 256; at += sizeof stamp) {
            std::uint32_t seen = 0;
            std::memcpy(&seen, oldest->data() + at, sizeof seen);
            if (seen != expected)
              ++faults[t];
          }
          kept.pop_front();
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
