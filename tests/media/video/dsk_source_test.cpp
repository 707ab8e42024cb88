/*
 * Runs a DskSource against a fake screen, a recording timer and a hand-driven clock, and checks
 * which pictures reach its observer and which timer calls it makes. The recording timer never
 * fires: the tests post tick messages to the source's window themselves, so the number of ticks is
 * exact. Pictures flow only after Start, Pause(true) and Pause(false); TickAndStop then ends the
 * thread, so the counts read after it are final. The timer and the block observer guard their
 * records with a lock and hand out copies.
 */
#include "media/dsk_source.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "media/video/stage_test_util.h"
#include "platform/message_window.h"

namespace {

struct TimerCall {
  bool add;
  platform::WindowHandle target;
  platform::WParam value;
  std::uint32_t interval;
  std::uint32_t id;
};

class RecordingTimer : public ICaptureTimer {
 public:
  std::uint32_t AddTimer(platform::WindowHandle target,
                         platform::WParam value,
                         std::uint32_t interval) override {
    std::lock_guard guard(lock_);
    // The counter starts at 1 and is raised first, so the first timer gets id 2 and a removal can
    // be matched to its own add.
    calls_.push_back({true, target, value, interval, ++lastId_});
    return lastId_;
  }
  int RemoveTimer(platform::WindowHandle target, std::uint32_t id) override {
    std::lock_guard guard(lock_);
    calls_.push_back({false, target, 0, 0, id});
    return 1;
  }
  std::vector<TimerCall> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::vector<TimerCall> calls_;
  std::uint32_t lastId_ = 1;
};

// A screen whose pixel (x, y) from the desktop's top-left corner is x + 1000 y.
class FakeScreen : public platform::ScreenCapture {
 public:
  explicit FakeScreen(std::atomic<int>* grabs) : grabs_(grabs) {}
  platform::ScreenArea DesktopArea() const override { return {0, 0, 64, 32}; }
  bool UsesSharedMemory() const override { return true; }
  bool Grab(int width, int height, std::uint8_t* target) override {
    grabs_->fetch_add(1);
    for (int y = 0; y < height; ++y) {
      // Rows are stored bottom-up: for a 40 × 20 grab, y = 0 goes to row 19, which starts at byte
      // 19 * 40 * 4 = 3040.
      auto* row = reinterpret_cast<std::uint32_t*>(
          target + static_cast<std::size_t>(height - 1 - y) * width * 4);
      for (int x = 0; x < width; ++x)
        row[x] = static_cast<std::uint32_t>(x + 1000 * y);
    }
    return true;
  }

 private:
  std::atomic<int>* grabs_;
};

class DskSourceTest : public ::testing::Test {
 protected:
  DskSourceTest()
      : clock_([this] { return ticks_(); }),
        source_([this] { return std::make_unique<FakeScreen>(&grabs_); }, &timer_, &clock_) {
    // The values are edges, not a size: 140 - 100 by 70 - 50 gives the 40 × 20 picture expected
    // below.
    source_.SetRect(MediaRect{100, 50, 140, 70});
    source_.AddObserver("other", &out_);
  }

  // Posts `count` ticks, then a stop behind them, and waits for the thread to end: every
  // tick has been handled when this returns.
  void TickAndStop(int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(
          platform::PostMessage(source_.window(), DskSource::kTick, DskSource::kTimerValue));
    ASSERT_TRUE(platform::PostMessage(source_.window(), DskSource::kStopCapture));
    source_.Stop();
  }

  ManualTicks ticks_;
  MediaClock clock_;
  RecordingTimer timer_;
  std::atomic<int> grabs_{0};
  CollectingObserver out_;
  // Declared last, so it is built after the clock, timer, counter and observer it points to, and
  // destroyed before them.
  DskSource source_;
};

TEST_F(DskSourceTest, NoPictureBeforePauseFalse) {
  source_.Start();
  EXPECT_NE(source_.window(), platform::kNoWindow);
  TickAndStop(3);
  EXPECT_EQ(out_.size(), 0u);
  EXPECT_EQ(grabs_.load(), 0);
  EXPECT_TRUE(timer_.calls().empty());
}

TEST_F(DskSourceTest, ResumedSourceAsksForTheTimerAndDeliversAPicturePerTick) {
  source_.Start();
  // Start leaves the source running without a timer, and Pause(false) on a running source does
  // nothing; only a pause followed by a resume asks for the timer.
  source_.Pause(true);
  source_.Pause(false);
  std::vector<TimerCall> calls = timer_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].add);
  EXPECT_EQ(calls[0].target, source_.window());
  EXPECT_EQ(calls[0].value, 12u);
  EXPECT_EQ(calls[0].interval, 100u);
  clock_.Elapsed();  // the media clock starts here
  ticks_.Advance(250);
  TickAndStop(3);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 3u);
  const DataBuffer& picture = *got[0];
  EXPECT_EQ(picture.type, DataType_Raw);
  EXPECT_EQ(picture.width, 40u);
  EXPECT_EQ(picture.height, 20u);
  EXPECT_EQ(picture.bitCount, 32u);
  EXPECT_EQ(picture.length, 40u * 20 * 4);
  EXPECT_EQ(picture.timestamp, 250u);
  // The rectangle's origin (100, 50) is not used: the picture starts at the desktop's
  // corner, and the buffer's last row is the picture's top.
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(
        picture.data())[static_cast<std::size_t>(19 - y) * 40 + x];
  };
  EXPECT_EQ(pixel(0, 0), 0u);
  // Row 19 is the first in the buffer, so this reads index 39 and expects 19039; with the
  // rectangle's origin added it would be 139 + 69000.
  EXPECT_EQ(pixel(39, 19), 39u + 19000);
}

// Records the data block of each picture and keeps only the ones asked for.
class BlockObserver : public ISourceObserver {
 public:
  explicit BlockObserver(bool keep) : keep_(keep) {}
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    std::lock_guard guard(lock_);
    // The address is noted before the reference is moved away. When not keeping, the reference
    // ends with this call, which frees the block for the next tick.
    blocks_.push_back(buffer->data());
    if (keep_)
      kept_.push_back(std::move(buffer));
  }
  std::vector<const std::uint8_t*> blocks() {
    std::lock_guard guard(lock_);
    return blocks_;
  }

 private:
  bool keep_;
  std::mutex lock_;
  std::vector<const std::uint8_t*> blocks_;
  std::vector<DataBufferRef> kept_;
};

TEST_F(DskSourceTest, PictureMemoryIsReusedOnceNobodyHoldsIt) {
  BlockObserver dropping(false);
  // The fixture's observer collects the pictures it gets and would hold their memory, so it has to
  // go before reuse can be seen.
  source_.RemoveObserver("other");
  source_.AddObserver("other", &dropping);
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  TickAndStop(4);
  std::vector<const std::uint8_t*> blocks = dropping.blocks();
  ASSERT_EQ(blocks.size(), 4u);
  for (const std::uint8_t* block : blocks)
    EXPECT_EQ(block, blocks[0]) << "a new 8 MB block per tick";
}

TEST_F(DskSourceTest, PicturesStillHeldAreNeverOverwritten) {
  BlockObserver keeping(true);
  source_.RemoveObserver("other");
  source_.AddObserver("other", &keeping);
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  TickAndStop(4);
  std::vector<const std::uint8_t*> blocks = keeping.blocks();
  ASSERT_EQ(blocks.size(), 4u);
  // The observer still holds all four pictures here, so two equal addresses could only mean that a
  // held picture was written over.
  for (std::size_t i = 1; i < blocks.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(blocks[i], blocks[j]);
}

TEST_F(DskSourceTest, PauseTwiceSendsOnePauseAndRemovesTheTimerOnce) {
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  source_.Pause(true);
  source_.Pause(true);
  source_.Pause(false);
  source_.Pause(false);
  std::vector<TimerCall> calls = timer_.calls();
  // Six calls leave three: the first pause has no timer to remove, the repeated pause and resume
  // do nothing, and what remains is add, remove, add.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].add);
  EXPECT_FALSE(calls[1].add);
  EXPECT_EQ(calls[1].id, calls[0].id);
  EXPECT_TRUE(calls[2].add);
  // Ticks after a pause do nothing.
  source_.Pause(true);
  TickAndStop(2);
  EXPECT_EQ(out_.size(), 0u);
}

TEST_F(DskSourceTest, StopEndsTheThreadAndIgnoresLaterPauses) {
  source_.Start();
  source_.Pause(false);  // Start already made it running: nothing happens
  EXPECT_TRUE(timer_.calls().empty());
  source_.Pause(true);
  source_.Pause(false);
  // Taken before Stop, because the handle is needed afterwards to check that the window is gone.
  platform::WindowHandle window = source_.window();
  source_.Stop();
  EXPECT_EQ(source_.state(), SourceProductorControl::kStopped);
  source_.Pause(true);
  std::vector<TimerCall> calls = timer_.calls();
  // One add from the resume and one removal from the thread's end; the Pause(true) after Stop must
  // not add a third.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].add) << "the timer is removed when the thread ends";
  EXPECT_FALSE(platform::IsWindow(window));
}

}  // namespace
