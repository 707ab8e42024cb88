#include "media/capture/ui_render_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/message_loop.h"

namespace {

// Records the timers the source asks for; ticks are delivered by the test.
class FakeTimer : public ICaptureTimer {
 public:
  std::uint32_t AddTimer(platform::WindowHandle target,
                         platform::WParam value,
                         std::uint32_t intervalMs) override {
    live.push_back({++lastId, target, value, intervalMs});
    return lastId;
  }
  int RemoveTimer(platform::WindowHandle, std::uint32_t id) override {
    std::erase_if(live, [id](const Timer& t) { return t.id == id; });
    return 1;
  }
  struct Timer {
    std::uint32_t id;
    platform::WindowHandle target;
    platform::WParam value;
    std::uint32_t intervalMs;
  };
  std::vector<Timer> live;
  std::uint32_t lastId = 1;
};

// A presentation area that has or has not been painted yet. It writes every byte of
// its snapshot (as the render control does) into the block the caller lends, or into a
// new one when there is no lender or `ignoreLender` is set.
class FakeArea : public RenderAdapter {
 public:
  int GetSnapshot(RenderSnapshot& out) override {
    ++requests;
    if (width == 0)
      return 0;
    const std::size_t total = static_cast<std::size_t>(width) * height * 4;
    std::uint8_t* rows = nullptr;
    if (out.lend && !ignoreLender) {
      asked.push_back(total);
      rows = out.lend(total);
      out.lent = rows;
    }
    if (!rows) {
      out.pixels = std::make_unique<std::uint8_t[]>(total);
      rows = out.pixels.get();
    }
    out.width = width;
    out.height = height;
    out.bitsPerPixel = 32;
    out.bytesPerRow = width * 4;
    std::memset(rows, fill, total);
    lastPixels = rows;
    return 1;
  }
  int width = 0;
  int height = 0;
  std::uint8_t fill = 0x5A;
  bool ignoreLender = false;
  int requests = 0;
  std::vector<std::size_t> asked;  // the sizes asked of the lender
  const std::uint8_t* lastPixels = nullptr;
};

// Whether every byte of `picture` is `value`.
bool AllBytesAre(const DataBuffer& picture, std::uint8_t value) {
  for (std::uint32_t i = 0; i < picture.length; ++i) {
    if (picture.data()[i] != value)
      return false;
  }
  return picture.length > 0;
}

class Collector : public ISourceObserver {
 public:
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    pictures.push_back(std::move(buffer));
  }
  std::vector<DataBufferRef> pictures;
};

class UIRenderSourceTest : public testing::Test {
 protected:
  platform::MessageLoop loop_;
  FakeTimer timer_;
  std::uint32_t now_ = 1000;
  MediaClock clock_{[this] { return now_; }};
  UIRenderSource source_{&timer_, &clock_};
  FakeArea area_;
  Collector compositor_;

  void Tick() {
    platform::PostMessage(source_.window(), UIRenderSource::kTick, UIRenderSource::kTimerValue);
    loop_.RunUntilIdle();
  }
};

TEST_F(UIRenderSourceTest, StartsRunningAndTicksEvery41MsWithValue1234) {
  EXPECT_EQ(source_.state(), StageControl::kRunning);
  source_.Start();
  ASSERT_EQ(timer_.live.size(), 1u);
  EXPECT_EQ(timer_.live[0].target, source_.window());
  EXPECT_EQ(timer_.live[0].value, 1234u);
  EXPECT_EQ(timer_.live[0].intervalMs, 41u);
  // Starting again keeps one timer, not two ticking at once.
  source_.Start();
  EXPECT_EQ(timer_.live.size(), 1u);
  source_.Stop();
  EXPECT_TRUE(timer_.live.empty());
  EXPECT_EQ(source_.state(), StageControl::kStopped);
}

TEST_F(UIRenderSourceTest, NothingBeforeTheAreaWasPaintedOrWithoutTarget) {
  source_.AddObserver("other", &compositor_);
  Tick();  // no target
  source_.SetRenderTarget(&area_);
  Tick();  // target, but nothing painted yet
  EXPECT_EQ(area_.requests, 1);
  EXPECT_TRUE(compositor_.pictures.empty());
}

TEST_F(UIRenderSourceTest, DeliversTheSnapshotWithoutCopyingItsPixels) {
  source_.AddObserver("other", &compositor_);
  source_.SetRenderTarget(&area_);
  area_.width = 640;
  area_.height = 360;
  clock_.Elapsed();  // the media clock starts here
  now_ += 250;
  Tick();
  ASSERT_EQ(compositor_.pictures.size(), 1u);
  const DataBuffer& picture = *compositor_.pictures[0];
  EXPECT_EQ(picture.type, DataType_Raw);
  EXPECT_EQ(picture.width, 640u);
  EXPECT_EQ(picture.height, 360u);
  EXPECT_EQ(picture.bitCount, 32u);
  EXPECT_EQ(picture.length, 640u * 360u * 4u);
  EXPECT_EQ(picture.timestamp, 250u);
  EXPECT_EQ(picture.data(), area_.lastPixels);  // taken over, not copied
  EXPECT_EQ(picture.data()[12345], 0x5A);
}

TEST_F(UIRenderSourceTest, AnAreaThatMakesItsOwnBlockIsDeliveredAsWell) {
  source_.AddObserver("other", &compositor_);
  source_.SetRenderTarget(&area_);
  area_.width = 64;
  area_.height = 36;
  area_.ignoreLender = true;
  for (std::uint8_t fill : {0x11, 0x22}) {
    area_.fill = fill;
    Tick();
    ASSERT_FALSE(compositor_.pictures.empty());
    const DataBuffer& picture = *compositor_.pictures.back();
    EXPECT_EQ(picture.data(), area_.lastPixels);
    EXPECT_EQ(picture.length, 64u * 36u * 4u);
    EXPECT_TRUE(AllBytesAre(picture, fill));
  }
  EXPECT_EQ(compositor_.pictures.size(), 2u);
}

// The snapshot goes into a pooled picture: a picture an observer still holds keeps its
// own bytes whatever comes after it; a picture every observer has let go is filled
// again instead of a new block; a new size gets a block of its own.
TEST_F(UIRenderSourceTest, PicturesAreUsedAgainOnlyOnceLetGo) {
  source_.AddObserver("other", &compositor_);
  source_.SetRenderTarget(&area_);
  area_.width = 640;
  area_.height = 360;
  const std::size_t total = 640u * 360u * 4u;

  area_.fill = 0x11;
  Tick();
  ASSERT_EQ(compositor_.pictures.size(), 1u);
  DataBufferRef kept = compositor_.pictures[0];
  const std::uint8_t* keptBlock = kept->data();
  compositor_.pictures.clear();  // the compositor keeps only this one

  // Held: the next snapshots go elsewhere and the kept picture stays whole.
  for (std::uint8_t fill : {0x22, 0x33, 0x44, 0x55, 0x66}) {
    area_.fill = fill;
    Tick();
    ASSERT_EQ(compositor_.pictures.size(), 1u);
    const DataBuffer& fresh = *compositor_.pictures[0];
    EXPECT_NE(fresh.data(), keptBlock);
    EXPECT_TRUE(AllBytesAre(fresh, fill));
    EXPECT_EQ(fresh.width, 640u);
    EXPECT_EQ(fresh.height, 360u);
    EXPECT_EQ(fresh.length, total);
    EXPECT_TRUE(AllBytesAre(*kept, 0x11)) << "a held picture changed under its holder";
    EXPECT_EQ(kept->width, 640u);
    EXPECT_EQ(kept->bitCount, 32u);
    compositor_.pictures.clear();
  }
  EXPECT_EQ(area_.asked, std::vector<std::size_t>(6, total));

  // Let go everywhere: the next snapshots fill the picture the source kept (the same
  // block; the source's own reference beside the compositor's shows it kept it, as
  // the allocator might hand out a freed block's address again).
  std::set<const std::uint8_t*> blocks;
  for (int i = 0; i < 8; ++i) {
    area_.fill = static_cast<std::uint8_t>(0x70 + i);
    Tick();
    ASSERT_EQ(compositor_.pictures.size(), 1u);
    EXPECT_TRUE(AllBytesAre(*compositor_.pictures[0], area_.fill));
    EXPECT_EQ(compositor_.pictures[0]->RefCount(), 2) << "the source did not keep the picture";
    blocks.insert(compositor_.pictures[0]->data());
    compositor_.pictures.clear();
  }
  EXPECT_EQ(blocks.size(), 1u) << "a picture nobody holds was not used again";
  EXPECT_TRUE(AllBytesAre(*kept, 0x11));

  // A new size: a block of that size, with the new fields.
  area_.width = 320;
  area_.height = 180;
  area_.fill = 0x99;
  Tick();
  ASSERT_EQ(compositor_.pictures.size(), 1u);
  const DataBuffer& smaller = *compositor_.pictures[0];
  EXPECT_EQ(area_.asked.back(), 320u * 180u * 4u);
  EXPECT_EQ(smaller.length, 320u * 180u * 4u);
  EXPECT_EQ(smaller.width, 320u);
  EXPECT_EQ(smaller.height, 180u);
  EXPECT_TRUE(AllBytesAre(smaller, 0x99));
  EXPECT_TRUE(AllBytesAre(*kept, 0x11));
}

TEST_F(UIRenderSourceTest, PausedSourceKeepsProducingForWhoeverIsAttached) {
  source_.SetRenderTarget(&area_);
  area_.width = 16;
  area_.height = 9;
  source_.Pause(true);
  EXPECT_EQ(source_.state(), StageControl::kPaused);
  source_.AddObserver("other", &compositor_);
  Tick();
  EXPECT_EQ(compositor_.pictures.size(), 1u);
  source_.Stop();
  source_.Pause(false);  // stopped: stays stopped
  EXPECT_EQ(source_.state(), StageControl::kStopped);
}

}  // namespace
