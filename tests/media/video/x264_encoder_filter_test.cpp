#include "media/codec/x264_encoder_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "media/video/stage_test_util.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;

DataBufferRef Picture(std::uint32_t timestamp, int bits = 32, int shade = 0) {
  DataBufferRef picture = MakePicture(kWidth, kHeight, bits, [&](int x, int y) {
    return static_cast<std::uint32_t>(((x * 2 + shade) & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 |
                                      (shade & 0xFF));
  });
  picture->timestamp = timestamp;
  return picture;
}

class X264EncoderFilterTest : public ::testing::Test {
 protected:
  X264EncoderFilterTest() : filter_([this] { return ticks_(); }) {
    filter_.SetParams(kWidth, kHeight, 200, 20);
    filter_.AddObserver("rtmp", &out_);
    filter_.SetLogger([this](const std::string& line) {
      std::lock_guard guard(logLock_);
      log_.push_back(line);
    });
  }
  ~X264EncoderFilterTest() override { filter_.Stop(); }

  // Feeds one picture and waits until its frame (and anything before it) is out.
  void Feed(DataBufferRef picture, std::size_t expectedTotal) {
    filter_.OnNewSource("x264", std::move(picture));
    ASSERT_TRUE(out_.WaitFor(expectedTotal));
  }

  ManualTicks ticks_;
  CollectingObserver out_;
  std::mutex logLock_;
  std::vector<std::string> log_;
  X264EncoderFilter filter_;
};

TEST_F(X264EncoderFilterTest, NothingIsQueuedBeforeStart) {
  filter_.OnNewSource("x264", Picture(0));
  filter_.Start();
  Feed(Picture(50), 3);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]->timestamp, 50u) << "the picture offered while stopped was encoded";
}

TEST_F(X264EncoderFilterTest, FirstPictureIsPrecededBySpsAndPpsStampedZero) {
  filter_.Start();
  Feed(Picture(700), 3);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]->type, DataType_Sps);
  EXPECT_EQ(got[0]->timestamp, 0u);
  EXPECT_EQ(got[0]->data()[0] & 0x1F, 7);
  EXPECT_EQ(got[1]->type, DataType_Pps);
  EXPECT_EQ(got[1]->timestamp, 0u);
  EXPECT_EQ(got[1]->data()[0] & 0x1F, 8);
  EXPECT_EQ(got[2]->type, DataType_Video);
  EXPECT_EQ(got[2]->timestamp, 700u);
  EXPECT_EQ(got[2]->keyFrame, 1u);
  EXPECT_EQ(filter_.FramesEncoded(), 1u);
}

TEST_F(X264EncoderFilterTest, StopAndStartSendTheParameterSetsAgain) {
  filter_.Start();
  Feed(Picture(0), 3);
  filter_.Stop();
  out_.Take();
  filter_.Start();
  Feed(Picture(100), 3);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]->type, DataType_Sps);
  EXPECT_EQ(got[1]->type, DataType_Pps);
  EXPECT_EQ(got[2]->keyFrame, 1u);
}

TEST_F(X264EncoderFilterTest, IdrIsForcedEveryThreeSecondsOfMediaTime) {
  filter_.Start();
  // A picture every 50 ms of media time and of tick count, for 6.5 s.
  for (int i = 0; i < 130; ++i) {
    Feed(Picture(static_cast<std::uint32_t>(i) * 50, 32, i), static_cast<std::size_t>(i) + 3);
    ticks_.Advance(50);
  }
  std::vector<DataBufferRef> got = out_.Take();
  std::vector<std::uint32_t> keyTimes;
  for (const auto& buffer : got) {
    if (buffer->type == DataType_Video && buffer->keyFrame)
      keyTimes.push_back(buffer->timestamp);
  }
  EXPECT_EQ(keyTimes, (std::vector<std::uint32_t>{0, 3000, 6000}));
}

TEST_F(X264EncoderFilterTest, MediaTimeGoingBackwardsForcesAnIdr) {
  filter_.Start();
  // (timestamp, ticks before it) → IDR expected. The estimate is the previous picture's
  // timestamp plus the ticks since it.
  struct Step {
    std::uint32_t timestamp, advance;
    std::uint32_t idr;
  };
  const Step steps[] = {
      {0, 0, 1},        // first picture: estimate 0
      {3000, 3000, 1},  // estimate 3000, three seconds after the last IDR
      {3050, 50, 0},    // estimate 3050
      {100, 50, 0},     // estimate 3100: a new main source with smaller times...
      {150, 50, 1},     // ...estimate 150 lies below the last IDR's 3000: forced
  };
  std::size_t expected = 2;
  int shade = 0;
  for (const Step& step : steps) {
    ticks_.Advance(step.advance);
    Feed(Picture(step.timestamp, 32, shade++), ++expected);
  }
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(got[i + 2]->keyFrame, steps[i].idr) << "picture " << i;
}

// Frame times rise strictly: pictures within the same millisecond (capture ticks that
// queued up, each desktop picture followed by its copy one millisecond on) move just past
// the last frame; a step far back keeps its own time.
TEST_F(X264EncoderFilterTest, FrameTimesRiseStrictlyUnlessTheMediaTimeStepsFarBack) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> pictures;
    std::vector<std::uint32_t> frames;
  };
  const Case cases[] = {
      {"rising", {100, 101, 200, 201}, {100, 101, 200, 201}},
      {"two ticks in one millisecond", {100, 101, 101, 102}, {100, 101, 102, 103}},
      {"a tick behind the last copy", {100, 101, 100, 101, 200}, {100, 101, 102, 103, 200}},
      {"a step far back", {5000, 5001, 100, 101}, {5000, 5001, 100, 101}},
  };
  for (const Case& c : cases) {
    filter_.Start();
    std::size_t expected = 2;
    int shade = 0;
    for (std::uint32_t timestamp : c.pictures)
      Feed(Picture(timestamp, 32, shade++), ++expected);
    filter_.Stop();
    std::vector<DataBufferRef> got = out_.Take();
    std::vector<std::uint32_t> frames;
    for (const DataBufferRef& buffer : got)
      if (buffer->type == DataType_Video)
        frames.push_back(buffer->timestamp);
    EXPECT_EQ(frames, c.frames) << c.name;
  }
}

TEST_F(X264EncoderFilterTest, TwentyFourAndThirtyTwoBitPicturesEncodeAlike) {
  X264EncoderFilter other([this] { return ticks_(); });
  CollectingObserver otherOut;
  other.SetParams(kWidth, kHeight, 200, 20);
  other.AddObserver("rtmp", &otherOut);
  filter_.Start();
  other.Start();
  Feed(Picture(0, 32, 9), 3);
  other.OnNewSource("x264", Picture(0, 24, 9));
  ASSERT_TRUE(otherOut.WaitFor(3));
  other.Stop();
  std::vector<DataBufferRef> a = out_.Take(), b = otherOut.Take();
  ASSERT_EQ(a[2]->length, b[2]->length);
  EXPECT_EQ(0, std::memcmp(a[2]->data(), b[2]->data(), a[2]->length));
}

TEST_F(X264EncoderFilterTest, PicturesOfAnotherSizeAreDropped) {
  filter_.Start();
  filter_.OnNewSource("x264", SolidPicture(64, 64, 32, 0x808080));
  Feed(Picture(100), 3);
  std::vector<DataBufferRef> got = out_.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]->timestamp, 100u);
}

TEST_F(X264EncoderFilterTest, BacklogLineAtMostEveryTwoSeconds) {
  filter_.Start();
  Feed(Picture(0), 3);
  ticks_.Advance(1000);
  Feed(Picture(1000, 32, 1), 4);
  ticks_.Advance(1001);
  Feed(Picture(2001, 32, 2), 5);
  std::lock_guard guard(logLock_);
  EXPECT_EQ(log_, (std::vector<std::string>{"x264-1", "x264-1"}));
}

// A publisher that has reconnected asks for a key frame: the next picture is one, well
// before the three seconds of the rule, and only that one.
TEST_F(X264EncoderFilterTest, ARequestedKeyFrameIsTheNextPicture) {
  filter_.Start();
  Feed(Picture(0), 3);
  ticks_.Advance(100);
  Feed(Picture(100, 32, 1), 4);
  filter_.RequestKeyFrame();
  ticks_.Advance(100);
  Feed(Picture(200, 32, 2), 5);
  ticks_.Advance(100);
  Feed(Picture(300, 32, 3), 6);
  std::vector<std::uint32_t> keys;
  for (const DataBufferRef& buffer : out_.Take())
    if (buffer->type == DataType_Video)
      keys.push_back(buffer->keyFrame);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 0, 1, 0}));
}

}  // namespace
