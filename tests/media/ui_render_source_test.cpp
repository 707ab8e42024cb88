#include "media/ui_render_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/message_loop.h"

namespace {

// Records the timers the source asks for; ticks are delivered by the test.
class FakeTimer : public ICaptureTimer {
 public:
  std::uint32_t AddTimer(platform::WindowHandle target, platform::WParam value,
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

// A presentation area that has or has not been painted yet.
class FakeArea : public RenderAdapter {
 public:
  int GetSnapshot(RenderSnapshot& out) override {
    ++requests;
    if (width == 0)
      return 0;
    out.width = width;
    out.height = height;
    out.bitsPerPixel = 32;
    out.bytesPerRow = width * 4;
    out.pixels = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(width) * height * 4);
    std::memset(out.pixels.get(), fill, static_cast<std::size_t>(width) * height * 4);
    lastPixels = out.pixels.get();
    return 1;
  }
  int width = 0;
  int height = 0;
  std::uint8_t fill = 0x5A;
  int requests = 0;
  const std::uint8_t* lastPixels = nullptr;
};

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
  EXPECT_EQ(source_.state(), SourceProductorControl::kRunning);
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
  EXPECT_EQ(source_.state(), SourceProductorControl::kStopped);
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

TEST_F(UIRenderSourceTest, PausedSourceKeepsProducingForWhoeverIsAttached) {
  source_.SetRenderTarget(&area_);
  area_.width = 16;
  area_.height = 9;
  source_.Pause(true);
  EXPECT_EQ(source_.state(), SourceProductorControl::kPaused);
  source_.AddObserver("other", &compositor_);
  Tick();
  EXPECT_EQ(compositor_.pictures.size(), 1u);
  source_.Stop();
  source_.Pause(false);  // stopped: stays stopped
  EXPECT_EQ(source_.state(), SourceProductorControl::kStopped);
}

}  // namespace
