#include "media/capture/desktop_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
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

class DesktopSourceTest : public ::testing::Test {
 protected:
  DesktopSourceTest()
      : clock_([this] { return ticks_(); }),
        source_([this] { return std::make_unique<FakeScreen>(&grabs_); }, &timer_, &clock_) {
    source_.SetRect(MediaRect{100, 50, 140, 70});
    source_.AddObserver("other", &out_);
  }

  // Posts `count` ticks, then a stop behind them, and waits for the thread to end: every
  // tick has been handled when this returns.
  void TickAndStop(int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(platform::PostMessage(source_.window(), DesktopSource::kTick,
                                        DesktopSource::kTimerValue));
    ASSERT_TRUE(platform::PostMessage(source_.window(), DesktopSource::kStopCapture));
    source_.Stop();
  }

  ManualTicks ticks_;
  MediaClock clock_;
  RecordingTimer timer_;
  std::atomic<int> grabs_{0};
  CollectingObserver out_;
  DesktopSource source_;
};

TEST_F(DesktopSourceTest, NoPictureBeforePauseFalse) {
  source_.Start();
  EXPECT_NE(source_.window(), platform::kNoWindow);
  TickAndStop(3);
  EXPECT_EQ(out_.size(), 0u);
  EXPECT_EQ(grabs_.load(), 0);
  EXPECT_TRUE(timer_.calls().empty());
}

TEST_F(DesktopSourceTest, ResumedSourceAsksForTheTimerAndDeliversAPicturePerTick) {
  source_.Start();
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
  EXPECT_EQ(pixel(39, 19), 39u + 19000);
}

// Records the data block of each picture and keeps only the ones asked for.
class BlockObserver : public ISourceObserver {
 public:
  explicit BlockObserver(bool keep) : keep_(keep) {}
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    std::lock_guard guard(lock_);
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

TEST_F(DesktopSourceTest, PictureMemoryIsReusedOnceNobodyHoldsIt) {
  BlockObserver dropping(false);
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

TEST_F(DesktopSourceTest, PicturesStillHeldAreNeverOverwritten) {
  BlockObserver keeping(true);
  source_.RemoveObserver("other");
  source_.AddObserver("other", &keeping);
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  TickAndStop(4);
  std::vector<const std::uint8_t*> blocks = keeping.blocks();
  ASSERT_EQ(blocks.size(), 4u);
  for (std::size_t i = 1; i < blocks.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(blocks[i], blocks[j]);
}

TEST_F(DesktopSourceTest, PauseTwiceSendsOnePauseAndRemovesTheTimerOnce) {
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  source_.Pause(true);
  source_.Pause(true);
  source_.Pause(false);
  source_.Pause(false);
  std::vector<TimerCall> calls = timer_.calls();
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

TEST_F(DesktopSourceTest, StopEndsTheThreadAndIgnoresLaterPauses) {
  source_.Start();
  source_.Pause(false);  // Start already made it running: nothing happens
  EXPECT_TRUE(timer_.calls().empty());
  source_.Pause(true);
  source_.Pause(false);
  platform::WindowHandle window = source_.window();
  source_.Stop();
  EXPECT_EQ(source_.state(), StageControl::kStopped);
  source_.Pause(true);
  std::vector<TimerCall> calls = timer_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].add) << "the timer is removed when the thread ends";
  EXPECT_FALSE(platform::IsWindow(window));
}

}  // namespace

namespace {

// A screen that can also lend its memory: top-down rows with a margin after each, pixel
// (x, y) = x + 1000 y + 1000000 × the grab's number, so every grab differs.
class LendingScreen : public platform::ScreenCapture {
 public:
  // `failAtRead`: the read (counted from 0 on this screen) that fails, or -1.
  LendingScreen(bool lends,
                std::atomic<int>* lentGrabs,
                std::atomic<int>* copiedGrabs,
                int failAtRead = -1)
      : lends_(lends), lentGrabs_(lentGrabs), copiedGrabs_(copiedGrabs), failAtRead_(failAtRead) {}
  platform::ScreenArea DesktopArea() const override { return {0, 0, 64, 32}; }
  bool UsesSharedMemory() const override { return true; }
  bool Grab(int width, int height, std::uint8_t* target) override {
    number_ = copiedGrabs_->fetch_add(1) + 1;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(
          target + static_cast<std::size_t>(height - 1 - y) * width * 4);
      for (int x = 0; x < width; ++x)
        row[x] = Pixel(x, y);
    }
    return true;
  }
  bool CanLend(int, int) const override { return lends_; }
  // A read from the top row starts a new grab; every read may reuse the memory of the
  // one before (here it always moves), as the shared-memory segment does.
  bool GrabRowsInPlace(int first, int width, int count, platform::ScreenRows& rows) override {
    if (!lends_ || reads_++ == failAtRead_)
      return false;
    if (first == 0)
      number_ = lentGrabs_->fetch_add(1) + 1;
    const int stride = width + 3;  // in pixels
    memory_ = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(stride) * count);
    for (int y = 0; y < count; ++y)
      for (int x = 0; x < width; ++x)
        memory_[static_cast<std::size_t>(y) * stride + x] = Pixel(x, first + y);
    rows.top = reinterpret_cast<const std::uint8_t*>(memory_.get());
    rows.stride = static_cast<std::ptrdiff_t>(stride) * 4;
    return true;
  }
  std::uint32_t Pixel(int x, int y) const {
    return static_cast<std::uint32_t>(x + 1000 * y + 1000000 * number_);
  }

 private:
  bool lends_;
  std::atomic<int>* lentGrabs_;
  std::atomic<int>* copiedGrabs_;
  int failAtRead_;
  int reads_ = 0;
  int number_ = 0;
  std::unique_ptr<std::uint32_t[]> memory_;
};

// Reads lent pictures in place and records, for each, whether every pixel was right.
class InPlaceObserver : public ISourceObserver, public IPictureRowsObserver {
 public:
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    std::lock_guard guard(lock_);
    buffers_.push_back(std::move(buffer));
  }
  void OnNewPictureRows(const std::string&, const PictureRows& picture) override {
    std::lock_guard guard(lock_);
    const std::uint32_t grab = static_cast<std::uint32_t>(lent_.size()) + 1;
    bool right = picture.width == 40 && picture.height == 20 && picture.bitCount == 32;
    auto rowRight = [&](const std::uint8_t* bytes, std::uint32_t y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(bytes);
      for (std::uint32_t x = 0; x < picture.width; ++x)
        if (row[x] != x + 1000 * y + 1000000u * grab)
          return false;
      return true;
    };
    banded_.push_back(!picture.bottom);
    if (picture.bottom) {
      // Row y from the top is row height − 1 − y from the bottom.
      for (std::uint32_t y = 0; right && y < picture.height; ++y)
        right = rowRight(
            picture.bottom + picture.stride * static_cast<std::ptrdiff_t>(picture.height - 1 - y),
            y);
    } else {
      right = right && picture.readBand && picture.bandRows > 0;
      // Bands of 7 rows (the last one shorter), top band first.
      for (int first = 0; right && first < static_cast<int>(picture.height); first += 7) {
        const int count = std::min(7, static_cast<int>(picture.height) - first);
        std::ptrdiff_t stride = 0;
        const std::uint8_t* band = picture.readBand(first, count, stride);
        right = band != nullptr;
        for (int r = 0; right && r < count; ++r)
          right = rowRight(band + stride * r, static_cast<std::uint32_t>(first + r));
      }
    }
    lent_.push_back(right);
  }
  std::vector<bool> banded() {
    std::lock_guard guard(lock_);
    return banded_;
  }
  std::vector<bool> lent() {
    std::lock_guard guard(lock_);
    return lent_;
  }
  std::size_t buffers() {
    std::lock_guard guard(lock_);
    return buffers_.size();
  }

 private:
  std::mutex lock_;
  std::vector<bool> lent_;
  std::vector<bool> banded_;
  std::vector<DataBufferRef> buffers_;
};

// Keeps every buffer it gets, to check later that none was overwritten.
class KeepingObserver : public ISourceObserver {
 public:
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    std::lock_guard guard(lock_);
    kept_.push_back(std::move(buffer));
  }
  std::vector<DataBufferRef> kept() {
    std::lock_guard guard(lock_);
    return kept_;
  }

 private:
  std::mutex lock_;
  std::vector<DataBufferRef> kept_;
};

class DesktopSourceLendingTest : public ::testing::Test {
 protected:
  std::unique_ptr<DesktopSource> MakeSource(bool lends) {
    auto source = std::make_unique<DesktopSource>(
        [this, lends] {
          return std::make_unique<LendingScreen>(lends, &lentGrabs_, &copiedGrabs_);
        },
        &timer_, &clock_);
    source->SetRect(MediaRect{0, 0, 40, 20});
    return source;
  }
  void RunTicks(DesktopSource& source, int count) {
    source.Start();
    source.Pause(true);
    source.Pause(false);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(
          platform::PostMessage(source.window(), DesktopSource::kTick, DesktopSource::kTimerValue));
    ASSERT_TRUE(platform::PostMessage(source.window(), DesktopSource::kStopCapture));
    source.Stop();
  }

  ManualTicks ticks_;
  MediaClock clock_{[this] { return ticks_(); }};
  RecordingTimer timer_;
  std::atomic<int> lentGrabs_{0};
  std::atomic<int> copiedGrabs_{0};
};

// A source without observers reads nothing, lending screen or not; the first observer
// added gets a picture from the next tick on.
TEST_F(DesktopSourceLendingTest, NobodyWatchingReadsNothing) {
  for (bool lends : {true, false}) {
    SCOPED_TRACE(lends ? "lending screen" : "copying screen");
    lentGrabs_ = 0;
    copiedGrabs_ = 0;
    std::unique_ptr<DesktopSource> source = MakeSource(lends);
    RunTicks(*source, 3);
    EXPECT_EQ(source->PicturesCaptured(), 0u);
    EXPECT_EQ(lentGrabs_.load() + copiedGrabs_.load(), 0);
    InPlaceObserver inPlace;
    source->AddObserver("other", &inPlace);
    RunTicks(*source, 2);
    EXPECT_EQ(source->PicturesCaptured(), 2u);
    EXPECT_EQ(inPlace.lent().size(), lends ? 2u : 0u);
    EXPECT_EQ(lentGrabs_.load() + copiedGrabs_.load(), 2);
  }
}

// Who reads in place and who gets a buffer: the in-place observer reads the lent rows
// whenever the screen lends them (never a buffer then), band by band when it is the only
// observer, the whole grab otherwise; a plain observer always gets a right bottom-up
// buffer; without an in-place observer nothing is lent.
TEST_F(DesktopSourceLendingTest, LentRowsGoToInPlaceObserversAndBuffersToTheOthers) {
  struct Case {
    bool lends, inPlace, plain;
    int lentGrabs, copiedGrabs;
  };
  const Case cases[] = {
      {true, true, false, 3, 0}, {true, true, true, 3, 0},   {true, false, true, 0, 3},
      {false, true, true, 0, 3}, {false, true, false, 0, 3},
  };
  for (const Case& c : cases) {
    lentGrabs_ = 0;
    copiedGrabs_ = 0;
    const std::string what = std::string(c.lends ? "lending" : "copying") + " screen" +
                             (c.inPlace ? ", in-place observer" : "") +
                             (c.plain ? ", plain observer" : "");
    InPlaceObserver inPlace;
    KeepingObserver plain;
    std::unique_ptr<DesktopSource> source = MakeSource(c.lends);
    if (c.inPlace)
      source->AddObserver("other", &inPlace);
    if (c.plain)
      source->AddObserver("plain", &plain);
    RunTicks(*source, 3);
    EXPECT_EQ(source->PicturesCaptured(), 3u) << what;
    EXPECT_EQ(lentGrabs_.load(), c.lentGrabs) << what;
    EXPECT_EQ(copiedGrabs_.load(), c.copiedGrabs) << what;
    if (c.inPlace) {
      const bool lent = c.lends;
      EXPECT_EQ(inPlace.lent().size(), lent ? 3u : 0u) << what;
      for (bool right : inPlace.lent())
        EXPECT_TRUE(right) << what;
      for (bool banded : inPlace.banded())
        EXPECT_EQ(banded, !c.plain) << what;
      EXPECT_EQ(inPlace.buffers(), lent ? 0u : 3u) << what;
    }
    if (c.plain) {
      std::vector<DataBufferRef> kept = plain.kept();
      ASSERT_EQ(kept.size(), 3u) << what;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const DataBuffer& picture = *kept[i];
        ASSERT_EQ(picture.width, 40u);
        ASSERT_EQ(picture.height, 20u);
        EXPECT_EQ(picture.bitCount, 32u);
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(picture.data());
        const std::uint32_t grab = static_cast<std::uint32_t>(i + 1) * 1000000;
        // Bottom-up: the first row is the picture's bottom (y = 19), the last its top.
        EXPECT_EQ(pixels[0], grab + 19000) << what;
        EXPECT_EQ(pixels[19 * 40 + 39], grab + 39) << what;
        EXPECT_EQ(pixels[10 * 40 + 5], grab + 5 + 9000) << what;
      }
    }
  }
}

// The bottom-up copy made for plain observers beside an in-place one is written again
// only once nobody holds it: a dropping observer sees one block reused, a keeping one
// gets a new block for each picture, every one still holding its own grab.
TEST_F(DesktopSourceLendingTest, CopiesForOtherObserversAreReusedOnlyWhenNobodyHoldsThem) {
  for (bool keep : {false, true}) {
    lentGrabs_ = 0;
    InPlaceObserver inPlace;
    BlockObserver blocks(keep);
    KeepingObserver keeper;
    std::unique_ptr<DesktopSource> source = MakeSource(true);
    source->AddObserver("other", &inPlace);
    source->AddObserver("plain", &blocks);
    if (keep)
      source->AddObserver("plain2", &keeper);
    RunTicks(*source, 4);
    EXPECT_EQ(lentGrabs_.load(), 4);
    std::vector<const std::uint8_t*> seen = blocks.blocks();
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
      if (!keep) {
        EXPECT_EQ(seen[i], seen[0]) << "a new block per tick although nobody held the last";
        continue;
      }
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_NE(seen[i], seen[j]) << "a held picture was written again";
    }
    if (keep) {
      std::vector<DataBufferRef> kept = keeper.kept();
      ASSERT_EQ(kept.size(), 4u);
      for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(kept[i]->data())[0],
                  static_cast<std::uint32_t>(i + 1) * 1000000 + 19000)
            << "picture " << i << " changed after delivery";
    }
  }
}

// A band that cannot be read (the server went away mid-picture): that picture is not
// counted, and the next tick connects afresh and delivers whole pictures again.
TEST_F(DesktopSourceLendingTest, AFailedBandReadDropsThePictureAndReconnects) {
  std::atomic<int> opened{0};
  DesktopSource source(
      [&] {
        // The first screen fails its second read (the second band of the first picture).
        const int failAt = opened.fetch_add(1) == 0 ? 1 : -1;
        return std::make_unique<LendingScreen>(true, &lentGrabs_, &copiedGrabs_, failAt);
      },
      &timer_, &clock_);
  source.SetRect(MediaRect{0, 0, 40, 20});
  InPlaceObserver inPlace;
  source.AddObserver("other", &inPlace);
  RunTicks(source, 3);
  std::vector<bool> lent = inPlace.lent();
  ASSERT_EQ(lent.size(), 3u);
  EXPECT_FALSE(lent[0]) << "the failed band reached the observer as rows";
  EXPECT_TRUE(lent[1]);
  EXPECT_TRUE(lent[2]);
  EXPECT_EQ(source.PicturesCaptured(), 2u);
  EXPECT_EQ(opened.load(), 2);
}

// Observers removed or cleared are no longer lent anything.
TEST_F(DesktopSourceLendingTest, RemovedObserversGetNothing) {
  InPlaceObserver inPlace;
  std::unique_ptr<DesktopSource> source = MakeSource(true);
  EXPECT_EQ(source->AddObserver("other", &inPlace), 1);
  EXPECT_EQ(source->AddObserver("other", &inPlace), 0);
  EXPECT_EQ(source->RemoveObserver("other"), &inPlace);
  EXPECT_FALSE(source->HasObservers());
  source->AddObserver("again", &inPlace);
  source->ClearObservers();
  RunTicks(*source, 2);
  EXPECT_TRUE(inPlace.lent().empty());
  EXPECT_EQ(lentGrabs_.load(), 0);
}

}  // namespace

namespace {

// A lending screen whose answer to "unchanged since the last picture?" the test sets.
class StillScreen : public LendingScreen {
 public:
  StillScreen(std::atomic<int>* lentGrabs, std::atomic<int>* copiedGrabs, std::atomic<bool>* still)
      : LendingScreen(true, lentGrabs, copiedGrabs), still_(still) {}
  bool UnchangedSinceLastGrab() override { return still_->load(); }

 private:
  std::atomic<bool>* still_;
};

// Records, in order, each lent picture ('L') and each "unchanged" it was told ('U'),
// with its timestamp, and answers "unchanged" as the test says.
class RepeatingObserver : public ISourceObserver, public IPictureRowsObserver {
 public:
  struct Event {
    char kind;
    std::uint32_t timestamp;
    bool operator==(const Event&) const = default;
  };
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    std::lock_guard guard(lock_);
    events_.push_back({'B', buffer->timestamp});
  }
  void OnNewPictureRows(const std::string&, const PictureRows& picture) override {
    // Lent band by band, the rows are read from the screen as they are asked for.
    for (int first = 0; !picture.bottom && first < static_cast<int>(picture.height);
         first += picture.bandRows) {
      std::ptrdiff_t stride = 0;
      picture.readBand(first, std::min(picture.bandRows, static_cast<int>(picture.height) - first),
                       stride);
    }
    std::lock_guard guard(lock_);
    events_.push_back({'L', picture.timestamp});
  }
  bool OnPictureUnchanged(const std::string&, std::uint32_t timestamp) override {
    std::lock_guard guard(lock_);
    events_.push_back({'U', timestamp});
    return accepts.load();
  }
  std::vector<Event> Take() {
    std::lock_guard guard(lock_);
    return std::exchange(events_, {});
  }
  std::atomic<bool> accepts{true};

 private:
  std::mutex lock_;
  std::vector<Event> events_;
};

std::ostream& operator<<(std::ostream& out, const RepeatingObserver::Event& event) {
  return out << event.kind << "@" << event.timestamp;
}

class DesktopSourceStillScreenTest : public ::testing::Test {
 protected:
  DesktopSourceStillScreenTest()
      : source_(
            [this] { return std::make_unique<StillScreen>(&lentGrabs_, &copiedGrabs_, &still_); },
            &timer_,
            &clock_) {
    source_.SetRect(MediaRect{0, 0, 40, 20});
    clock_.Elapsed();  // media time 0 is now
  }
  ~DesktopSourceStillScreenTest() override { source_.Stop(); }

  void Resume() {
    source_.Start();
    source_.Pause(true);
    source_.Pause(false);
  }
  // One tick, handled before this returns, at media time `at`.
  void TickAt(std::uint32_t at) {
    ticks_.Set(kStart + at);
    platform::SendMessage(source_.window(), DesktopSource::kTick, DesktopSource::kTimerValue);
  }

  static constexpr std::uint32_t kStart = 10000;  // the tick count at media time 0
  ManualTicks ticks_{kStart};
  MediaClock clock_{[this] { return ticks_(); }};
  RecordingTimer timer_;
  std::atomic<int> lentGrabs_{0};
  std::atomic<int> copiedGrabs_{0};
  std::atomic<bool> still_{true};
  DesktopSource source_;
};

// A still screen is read on the first tick, then only told "unchanged" (stamped with the
// tick's time) until a second has passed since the last read; a change, or an observer
// that cannot take the repeat, gets a real picture at once.
TEST_F(DesktopSourceStillScreenTest, AStillScreenIsReadOnlyOnceASecond) {
  struct Step {
    std::uint32_t at;
    bool still;
    bool accepts;
    std::vector<RepeatingObserver::Event> events;
  };
  const Step steps[] = {
      {0, true, true, {{'L', 0}}},  // the first tick after a resume reads
      {100, true, true, {{'U', 100}}},
      {200, true, true, {{'U', 200}}},
      {300, false, true, {{'L', 300}}},  // drawn on
      {400, true, true, {{'U', 400}}},
      {500, true, false, {{'U', 500}, {'L', 500}}},  // the observer kept nothing
      {600, true, true, {{'U', 600}}},
      {1499, true, true, {{'U', 1499}}},
      {1500, true, true, {{'L', 1500}}},  // a second since the last read
      {1600, true, true, {{'U', 1600}}},
  };
  RepeatingObserver observer;
  source_.AddObserver("other", &observer);

  Resume();
  int reads = 0, repeats = 0;
  for (const Step& step : steps) {
    still_ = step.still;
    observer.accepts = step.accepts;
    TickAt(step.at);
    EXPECT_EQ(observer.Take(), step.events) << "tick at " << step.at;
    reads += step.events.back().kind == 'L';
    repeats += step.events.back().kind == 'U';
  }
  EXPECT_EQ(source_.PicturesCaptured(), static_cast<std::uint32_t>(reads));
  EXPECT_EQ(lentGrabs_.load(), reads);
  EXPECT_EQ(source_.PicturesRepeated(), static_cast<std::uint32_t>(repeats));
}

// The screen is read again whatever it says after anything that may leave an observer
// without the last picture: a resume, an observer added or removed, a new size.
TEST_F(DesktopSourceStillScreenTest, ResumeObserversAndSizeChangesForceARead) {
  struct Change {
    const char* what;
    std::function<void(DesktopSource&, RepeatingObserver&)> make;
  };
  RepeatingObserver observer, other;
  const Change changes[] = {
      {"resume", [](DesktopSource& s, RepeatingObserver&) { s.Pause(true), s.Pause(false); }},
      {"observer added", [&](DesktopSource& s, RepeatingObserver&) { s.AddObserver("b", &other); }},
      {"observer removed", [](DesktopSource& s, RepeatingObserver&) { s.RemoveObserver("b"); }},
      {"new size",
       [](DesktopSource& s, RepeatingObserver&) {
         s.SetRect(MediaRect{0, 0, 40, 18});
       }},
  };
  source_.AddObserver("other", &observer);
  Resume();
  std::uint32_t at = 0;
  TickAt(at);
  for (const Change& change : changes) {
    TickAt(at += 100);
    observer.Take();
    other.Take();
    change.make(source_, observer);
    TickAt(at += 100);
    std::vector<RepeatingObserver::Event> events = observer.Take();
    ASSERT_EQ(events.size(), 1u) << change.what;
    EXPECT_EQ(events[0].kind, 'L') << change.what;
    TickAt(at += 100);
    EXPECT_EQ(observer.Take(), (std::vector<RepeatingObserver::Event>{{'U', at}})) << change.what;
  }
}

// An observer that takes buffers needs the copy of a real read: with one there, every
// tick reads; beside an in-place observer that took the repeat, one that could not
// gets the real picture alone.
TEST_F(DesktopSourceStillScreenTest, ObserversThatCannotRepeatGetTheRealPicture) {
  {
    RepeatingObserver inPlace;
    KeepingObserver plain;
    source_.AddObserver("other", &inPlace);
    source_.AddObserver("plain", &plain);
    Resume();
    for (std::uint32_t at : {0u, 100u, 200u})
      TickAt(at);
    EXPECT_EQ(inPlace.Take(),
              (std::vector<RepeatingObserver::Event>{{'L', 0}, {'L', 100}, {'L', 200}}));
    EXPECT_EQ(plain.kept().size(), 3u);
    EXPECT_EQ(source_.PicturesRepeated(), 0u);
    source_.ClearObservers();
  }
  RepeatingObserver taking, refusing;
  refusing.accepts = false;
  source_.AddObserver("a", &taking);
  source_.AddObserver("b", &refusing);
  TickAt(300);
  taking.Take();
  refusing.Take();
  TickAt(400);
  EXPECT_EQ(taking.Take(), (std::vector<RepeatingObserver::Event>{{'U', 400}}));
  EXPECT_EQ(refusing.Take(), (std::vector<RepeatingObserver::Event>{{'U', 400}, {'L', 400}}));
  // The read for the one that refused reset the screen's record of changes; the one that
  // repeated has not seen that picture, so the next tick reads for both.
  TickAt(500);
  EXPECT_EQ(taking.Take(), (std::vector<RepeatingObserver::Event>{{'L', 500}}));
  EXPECT_EQ(refusing.Take(), (std::vector<RepeatingObserver::Event>{{'L', 500}}));
}

}  // namespace

namespace {

// A capture that starts on its own and sizes its pictures itself, as the portal's does:
// kStarting until told, then pictures of its own size whose every pixel is the number
// of the picture given; once failed, the last picture stays readable.
struct SelfSizedState {
  std::atomic<platform::ScreenCapture::Status> status{platform::ScreenCapture::Status::kStarting};
  std::atomic<int> width{64};
  std::atomic<int> height{32};
  std::atomic<int> opened{0};
  std::atomic<std::uint32_t> picture{1};
};

class SelfSizedScreen : public platform::ScreenCapture {
 public:
  explicit SelfSizedScreen(SelfSizedState* state) : state_(state) { state_->opened.fetch_add(1); }
  platform::ScreenArea DesktopArea() const override {
    return {0, 0, state_->width.load(), state_->height.load()};
  }
  bool UsesSharedMemory() const override { return false; }
  Status CurrentStatus() const override { return state_->status.load(); }
  std::string FailureReason() const override { return "the screen cast ended"; }
  bool SizedByItself() const override { return true; }
  bool Grab(int width, int height, std::uint8_t* target) override {
    if (state_->status.load() == Status::kStarting)
      return false;
    std::fill_n(reinterpret_cast<std::uint32_t*>(target), static_cast<std::size_t>(width) * height,
                state_->picture.load());
    return true;
  }

 private:
  SelfSizedState* state_;
};

class FailureRecorder : public IDesktopSourceEvent {
 public:
  void OnDesktopCaptureFailed(DesktopSource*, const std::string& reason) override {
    std::lock_guard guard(lock_);
    reasons_.push_back(reason);
  }
  std::vector<std::string> reasons() {
    std::lock_guard guard(lock_);
    return reasons_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> reasons_;
};

class SelfSizedCaptureTest : public ::testing::Test {
 protected:
  SelfSizedCaptureTest()
      : clock_([this] { return ticks_(); }),
        source_([this] { return std::make_unique<SelfSizedScreen>(&state_); }, &timer_, &clock_) {
    source_.SetRect(MediaRect{0, 0, 100, 50});
    source_.AddObserver("other", &out_);
    source_.AddHandler("test", &failures_);
  }
  ~SelfSizedCaptureTest() override { source_.Stop(); }

  // `count` ticks 100 ms apart on the media clock, each sent to the capture thread and
  // handled there before the next.
  void Tick(int count) {
    for (int i = 0; i < count; ++i) {
      ticks_.Advance(100);
      platform::SendMessage(source_.window(), DesktopSource::kTick, DesktopSource::kTimerValue);
    }
  }

  ManualTicks ticks_;
  MediaClock clock_;
  RecordingTimer timer_;
  SelfSizedState state_;
  CollectingObserver out_;
  FailureRecorder failures_;
  DesktopSource source_;
};

TEST_F(SelfSizedCaptureTest, NothingUntilTheCaptureStartedThenPicturesOfItsOwnSize) {
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  Tick(3);
  EXPECT_EQ(out_.size(), 0u) << "nothing while the conversation runs";
  EXPECT_EQ(state_.opened.load(), 1) << "opened once, not once a tick";
  state_.status = platform::ScreenCapture::Status::kReady;
  Tick(1);
  state_.width = 80;
  state_.height = 40;
  Tick(1);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->width, 64u) << "the capture's size, not the rectangle's";
  EXPECT_EQ(got[0]->height, 32u);
  EXPECT_EQ(got[1]->width, 80u) << "a new size mid-class is followed";
  EXPECT_EQ(got[1]->height, 40u);
}

TEST_F(SelfSizedCaptureTest, FailureIsReportedOnceAndTheLastPictureGoesOnUntilTheNextResume) {
  source_.Start();
  source_.Pause(true);
  source_.Pause(false);
  state_.status = platform::ScreenCapture::Status::kReady;
  state_.picture = 7;
  Tick(1);
  state_.status = platform::ScreenCapture::Status::kFailed;
  Tick(4);
  EXPECT_EQ(failures_.reasons(), std::vector<std::string>{"the screen cast ended"});
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 5u) << "the stream keeps its rhythm with the last picture";
  EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(got.back()->data())[0], 7u);
  EXPECT_EQ(state_.opened.load(), 1) << "a failed capture is not opened again behind the teacher";

  // Choosing the desktop again (a resume) tries afresh, and a new failure is told again.
  source_.Pause(true);
  source_.Pause(false);
  state_.status = platform::ScreenCapture::Status::kStarting;
  Tick(1);
  EXPECT_EQ(state_.opened.load(), 2);
  state_.status = platform::ScreenCapture::Status::kFailed;
  Tick(1);
  EXPECT_EQ(failures_.reasons().size(), 2u);
}

}  // namespace
