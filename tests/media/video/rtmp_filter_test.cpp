#include "media/publish/rtmp_filter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "media/video/stage_test_util.h"

namespace {

bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

struct Sent {
  std::uint8_t type;
  std::uint32_t timestamp;
  FlvBody body;
};

// What the connections of one filter saw, shared with the test.
struct Wire {
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<Sent> sent;
  std::vector<std::string> connects;
  std::vector<bool> pauses;
  bool failSends = false;
  bool paused = false;
  std::string failure;     // what the connection says about a failed send
  bool holdSends = false;  // sends wait (at most 10 s) until the connection is interrupted
  bool interrupted = false;

  bool WaitForSent(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return sent.size() >= count; });
  }
  std::vector<Sent> Take() {
    std::lock_guard guard(lock);
    return std::move(sent);
  }
};

class RecordingConnection : public IRtmpConnection {
 public:
  explicit RecordingConnection(Wire& wire) : wire_(wire) {}
  bool Connect(const std::string& url) override {
    std::lock_guard guard(wire_.lock);
    wire_.connects.push_back(url);
    return true;
  }
  bool SendPacket(const std::uint8_t* body,
                  std::size_t size,
                  std::uint8_t type,
                  std::uint32_t timestamp) override {
    {
      std::unique_lock guard(wire_.lock);
      if (wire_.holdSends)
        wire_.changed.wait_for(guard, std::chrono::seconds(10), [&] { return wire_.interrupted; });
      if (wire_.paused)
        return true;
      if (wire_.failSends)
        return false;
      wire_.sent.push_back({type, timestamp, FlvBody(body, body + size)});
    }
    wire_.changed.notify_all();
    return true;
  }
  void Pause(bool pause) override {
    std::lock_guard guard(wire_.lock);
    wire_.paused = pause;
    wire_.pauses.push_back(pause);
  }
  void Interrupt() override {
    {
      std::lock_guard guard(wire_.lock);
      wire_.interrupted = true;
    }
    wire_.changed.notify_all();
  }
  std::string failure() const override {
    std::lock_guard guard(wire_.lock);
    return wire_.failure;
  }

 private:
  Wire& wire_;
};

class FailureCounter : public DefaultRtmpFilterEvent {
 public:
  void OnRtmpSendFailed(RtmpFilter* filter) override {
    std::lock_guard guard(lock_);
    ++count_;
    last_ = filter;
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard guard(lock_);
    return count_;
  }
  RtmpFilter* last() {
    std::lock_guard guard(lock_);
    return last_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
  RtmpFilter* last_ = nullptr;
};

DataBufferRef Frame(DataType type, std::uint32_t timestamp, std::uint8_t tag, bool key = false) {
  const std::uint8_t payload[] = {0x00, 0x00, 0x00, 0x01, tag};
  DataBufferRef buffer = MakeRef<DataBuffer>(payload, sizeof payload);
  buffer->type = type;
  buffer->timestamp = timestamp;
  buffer->keyFrame = key ? 1 : 0;
  return buffer;
}

DataBufferRef ParameterSet(DataType type) {
  const std::uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E, 0x95};
  const std::uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
  DataBufferRef buffer = type == DataType_Sps ? MakeRef<DataBuffer>(sps, sizeof sps)
                                              : MakeRef<DataBuffer>(pps, sizeof pps);
  buffer->type = type;
  return buffer;
}

class RtmpFilterTest : public ::testing::Test {
 protected:
  RtmpFilterTest()
      : filter_([this] { return std::make_unique<RecordingConnection>(wire_); },
                [this] { return ticks_(); },
                [this] { return counter_.fetch_add(counterStep_.load()); }) {
    VideoSettings video;
    AudioSettings audio;
    filter_.Init("", video, audio);
    filter_.SetUrl("rtmp://127.0.0.1:1935/live/room");
    filter_.AddHandler("AVDataDrive", &failures_);
    filter_.SetLogger([this](const std::string& line) {
      std::lock_guard guard(logLock_);
      log_.push_back(line);
    });
  }
  ~RtmpFilterTest() override { filter_.Stop(); }

  void Headers() {
    filter_.OnNewSource("rtmp", ParameterSet(DataType_Sps));
    filter_.OnNewSource("rtmp", ParameterSet(DataType_Pps));
  }

  Wire wire_;
  ManualTicks ticks_;
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<std::uint64_t> counterStep_{0};  // counter units each read moves on
  FailureCounter failures_;
  std::mutex logLock_;
  std::vector<std::string> log_;
  RtmpFilter filter_;
};

TEST_F(RtmpFilterTest, MetadataThenSequenceHeadersThenFramesInTimestampOrder) {
  filter_.Start();
  // Frames first, before SPS and PPS: they wait. Audio stamped 100 arrives after video
  // stamped 150 and goes out first.
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 150, 0x65, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 100, 0x21));
  ASSERT_TRUE(wire_.WaitForSent(1));
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 200, 0x41));
  ASSERT_TRUE(wire_.WaitForSent(6));
  std::vector<Sent> sent = wire_.Take();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0].type, kRtmpTypeData);
  EXPECT_EQ(sent[0].body.size(), 107u);
  EXPECT_EQ(sent[1].type, kRtmpTypeVideo);
  EXPECT_EQ(sent[1].body[1], 0x00) << "AVC sequence header";
  EXPECT_EQ(sent[1].body[6], 0x42);
  EXPECT_EQ(sent[2].type, kRtmpTypeAudio);
  EXPECT_EQ(sent[2].body, (FlvBody{0xAF, 0x00, 0x12, 0x90}));
  EXPECT_EQ(sent[3].type, kRtmpTypeAudio);
  EXPECT_EQ(sent[3].timestamp, 100u);
  EXPECT_EQ(sent[3].body, (FlvBody{0xAF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x21}));
  EXPECT_EQ(sent[4].type, kRtmpTypeVideo);
  EXPECT_EQ(sent[4].timestamp, 150u);
  EXPECT_EQ(sent[4].body[0], 0x17);
  EXPECT_EQ(sent[5].timestamp, 200u);
  EXPECT_EQ(sent[5].body[0], 0x27);
  std::lock_guard guard(wire_.lock);
  EXPECT_EQ(wire_.connects, (std::vector<std::string>{"rtmp://127.0.0.1:1935/live/room"}));
}

TEST_F(RtmpFilterTest, OrderingEndsTwoSecondsAfterTheFirstFrame) {
  filter_.Start();
  // Held back (no SPS yet) so that later arrivals meet earlier ones in the list.
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 500, 1));
  ASSERT_TRUE(wire_.WaitForSent(1));  // metadata: the worker took the first frame
  ticks_.Advance(1000);
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 400, 2));  // sorted in before 500
  ticks_.Advance(1000);
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 300, 3));  // 2000 ms: last one sorted
  ticks_.Advance(1);
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 200, 4));  // appended
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 100, 5));  // appended
  ASSERT_TRUE(wire_.WaitForSent(8));
  std::vector<Sent> sent = wire_.Take();
  std::vector<std::uint32_t> order;
  for (std::size_t i = 3; i < sent.size(); ++i)
    order.push_back(sent[i].timestamp);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{300, 400, 500, 200, 100}));
}

TEST_F(RtmpFilterTest, AudioHeaderFollowsTheAudioSettings) {
  AudioSettings audio;
  audio.sampleRate = 16000;
  audio.channels = 1;
  filter_.Init("rtmp://127.0.0.1/live/x", VideoSettings{}, audio);
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 1, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  EXPECT_EQ(wire_.Take()[2].body, (FlvBody{0xAF, 0x00, 0x14, 0x08}));
}

TEST_F(RtmpFilterTest, EveryFailedHeaderOrFrameSendRaisesTheEvent) {
  {
    std::lock_guard guard(wire_.lock);
    wire_.failSends = true;
  }
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 1, true));
  // The metadata's failure is not reported; the two sequence headers and the frame are.
  ASSERT_TRUE(failures_.WaitFor(3));
  EXPECT_EQ(failures_.last(), &filter_);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 2));
  ASSERT_TRUE(failures_.WaitFor(4));
  EXPECT_EQ(filter_.stats().framesSent, 0u);
  filter_.Stop();
  EXPECT_EQ(failures_.count(), 4);
}

TEST_F(RtmpFilterTest, PausedConnectionConsumesFramesWithoutFailing) {
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 1, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  filter_.Pause(true);
  filter_.Pause(true);
  {
    std::lock_guard guard(wire_.lock);
    wire_.failSends = true;  // a paused connection sends nothing, so nothing can fail
  }
  for (std::uint32_t t = 50; t <= 200; t += 50)
    filter_.OnNewSource("rtmp", Frame(DataType_Video, t, 2));
  // Consumed frames count as sent.
  EXPECT_TRUE(WaitUntil([&] { return filter_.stats().framesSent == 5; }));
  filter_.Stop();
  std::lock_guard guard(wire_.lock);
  EXPECT_EQ(wire_.sent.size(), 4u);
  EXPECT_EQ(wire_.pauses, (std::vector<bool>{true}));
  EXPECT_EQ(failures_.count(), 0);
}

TEST_F(RtmpFilterTest, StopForgetsParameterSetsAndStartSendsHeadersAgain) {
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 1, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  filter_.Stop();
  wire_.Take();
  // Frames that arrive while stopped are dropped by the next Start.
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 10, 9));
  filter_.Start();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 20, 2));
  ASSERT_TRUE(wire_.WaitForSent(1));
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 30, 3));
  ASSERT_TRUE(wire_.WaitForSent(5));
  std::vector<Sent> sent = wire_.Take();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].type, kRtmpTypeData);
  EXPECT_EQ(sent[1].body[1], 0x00);
  EXPECT_EQ(sent[2].body[1], 0x00);
  EXPECT_EQ(sent[3].timestamp, 20u);
  EXPECT_EQ(sent[4].timestamp, 30u);
  std::lock_guard guard(wire_.lock);
  EXPECT_EQ(wire_.connects.size(), 2u);
}

TEST_F(RtmpFilterTest, SlowSendAndBacklogLines) {
  counterStep_.store(1500);  // every send seems to take 1500 counts
  filter_.Start();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 1, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 0, 2));
  Headers();
  ASSERT_TRUE(wire_.WaitForSent(5));
  ticks_.Advance(1000);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 3));
  ASSERT_TRUE(wire_.WaitForSent(6));
  filter_.Stop();
  std::lock_guard guard(logLock_);
  // Backlog lines at most every 2 s; a slow send (over 1000 counts) of each frame.
  EXPECT_EQ(log_,
            (std::vector<std::string>{"rtmpsize-2", "rtmpsize-before-send-2", "audio-time-1500",
                                      "vedio-time-1500", "vedio-time-1500"}));
}

TEST_F(RtmpFilterTest, AFailedSendKeepsTheReasonTheConnectionGave) {
  {
    std::lock_guard guard(wire_.lock);
    wire_.failSends = true;
    wire_.failure = "the server has taken no data for 8 s";
  }
  filter_.Start();
  Headers();
  ASSERT_TRUE(failures_.WaitFor(2));
  {
    std::lock_guard guard(wire_.lock);
    wire_.failure = "a later reason";
  }
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(failures_.WaitFor(3));
  RtmpFilter::Stats stats = filter_.stats();
  EXPECT_EQ(stats.failures, 3u);
  EXPECT_EQ(stats.failure, "the server has taken no data for 8 s") << "the first failure's reason";
}

TEST_F(RtmpFilterTest, StopInterruptsASendThatWaitsForTheNetwork) {
  {
    std::lock_guard guard(wire_.lock);
    wire_.holdSends = true;
  }
  filter_.Start();
  Headers();
  // The worker is in its first send (the metadata), which waits until interrupted.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(wire_.lock);
    return !wire_.connects.empty();
  }));
  auto started = std::chrono::steady_clock::now();
  filter_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  std::lock_guard guard(wire_.lock);
  EXPECT_TRUE(wire_.interrupted);
}

TEST(RtmpStream, PausedStreamCountsSendsAsDoneAndAnUnconnectedOneFails) {
  RtmpStream stream;
  const std::uint8_t body[] = {0xAF, 0x01};
  EXPECT_FALSE(stream.SendPacket(body, sizeof body, 8, 0));
  stream.Pause(true);
  EXPECT_TRUE(stream.SendPacket(body, sizeof body, 8, 0));
}

TEST(RtmpStream, ConnectFailsWhereNothingListens) {
  RtmpStream stream;
  // Port 9 (discard) on loopback: refused at once.
  EXPECT_FALSE(stream.Connect("rtmp://127.0.0.1:9/live/x"));
  EXPECT_FALSE(stream.Connect("not an address"));
}

}  // namespace
