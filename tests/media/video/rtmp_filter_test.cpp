#include "media/publish/rtmp_filter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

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
  int connection = 0;  // which of the filter's connections sent it, from 1
};

// What the connections of one filter saw, shared with the test.
struct Wire {
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<Sent> sent;
  std::vector<std::string> connects;
  std::vector<std::chrono::steady_clock::time_point> connectTimes;
  std::vector<bool> pauses;
  bool failSends = false;
  bool paused = false;
  std::string failure;     // what the connection says about a failed send
  bool holdSends = false;  // sends wait (at most 10 s) until the connection is interrupted
  bool interrupted = false;
  // A server that is gone: connects fail (refused: as an address that is refused, which
  // connecting again cannot mend).
  bool down = false;
  bool refused = false;
  int lost = 0;  // connections up to this one have lost their server: their sends fail
  // What the next send's drain check finds: a stall (true), the data moving again
  // (false), or nothing new.
  std::optional<bool> stallOnNextSend;

  bool WaitForSent(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return sent.size() >= count; });
  }
  bool WaitFor(const std::function<bool()>& condition) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), condition);
  }
  std::vector<Sent> Take() {
    std::lock_guard guard(lock);
    return std::move(sent);
  }
  // The server goes away: what the connections made so far send fails, and connecting
  // fails while `down`.
  void Lose(bool staysDown) {
    std::lock_guard guard(lock);
    lost = static_cast<int>(connects.size());
    down = staysDown;
  }
  void Set(bool Wire::*flag, bool value) {
    {
      std::lock_guard guard(lock);
      this->*flag = value;
    }
    changed.notify_all();
  }
};

class RecordingConnection : public IRtmpConnection {
 public:
  explicit RecordingConnection(Wire& wire) : wire_(wire) {}
  bool Connect(const std::string& url) override {
    {
      std::lock_guard guard(wire_.lock);
      wire_.connects.push_back(url);
      wire_.connectTimes.push_back(std::chrono::steady_clock::now());
      index_ = static_cast<int>(wire_.connects.size());
      connected_ = !wire_.down && !wire_.refused;
    }
    wire_.changed.notify_all();
    return connected_;
  }
  bool retryable() const override {
    std::lock_guard guard(wire_.lock);
    return !wire_.refused;
  }
  void SetStallHandler(std::function<void(bool)> handler) override {
    stallHandler_ = std::move(handler);
  }
  bool SendPacket(const std::uint8_t* body,
                  std::size_t size,
                  std::uint8_t type,
                  std::uint32_t timestamp) override {
    std::optional<bool> stall;
    {
      std::lock_guard guard(wire_.lock);
      stall = std::exchange(wire_.stallOnNextSend, std::nullopt);
    }
    // As the stream does: from inside the send, on the sending thread.
    if (stall && stallHandler_)
      stallHandler_(*stall);
    {
      std::unique_lock guard(wire_.lock);
      if (wire_.holdSends)
        wire_.changed.wait_for(guard, std::chrono::seconds(10), [&] { return wire_.interrupted; });
      if (wire_.paused)
        return true;
      if (wire_.failSends || !connected_ || index_ <= wire_.lost)
        return false;
      wire_.sent.push_back({type, timestamp, FlvBody(body, body + size), index_});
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
  int index_ = 0;  // which connection this is, once it tried to connect
  bool connected_ = false;
  std::function<void(bool)> stallHandler_;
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
  void OnRtmpOutageBegan(RtmpFilter*) override {
    std::lock_guard guard(lock_);
    events_.push_back("began");
    changed_.notify_all();
  }
  void OnRtmpOutageEnded(RtmpFilter*, std::uint32_t milliseconds) override {
    std::lock_guard guard(lock_);
    events_.push_back("ended");
    lastOutageMs_ = milliseconds;
    changed_.notify_all();
  }
  // "began" and "ended" for each outage, in order.
  std::vector<std::string> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  bool WaitForEvents(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10),
                             [&] { return events_.size() >= count; });
  }
  std::uint32_t lastOutageMs() {
    std::lock_guard guard(lock_);
    return lastOutageMs_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
  RtmpFilter* last_ = nullptr;
  std::vector<std::string> events_;
  std::uint32_t lastOutageMs_ = 0;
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

  // Reconnection on a short time scale: pauses of 20, 40, 80, 80, ... ms.
  void Reconnect(std::chrono::milliseconds window, std::chrono::milliseconds backlog) {
    RtmpFilter::ReconnectPolicy policy;
    policy.window = window;
    policy.firstPause = std::chrono::milliseconds(20);
    policy.longestPause = std::chrono::milliseconds(80);
    policy.backlog = backlog;
    filter_.SetReconnectPolicy(policy);
    filter_.SetKeyFrameRequest([this] { keyFrameRequests_.fetch_add(1); });
  }
  // The messages sent on connection `connection`.
  std::vector<Sent> SentOn(int connection) {
    std::vector<Sent> on;
    std::lock_guard guard(wire_.lock);
    for (const Sent& sent : wire_.sent)
      if (sent.connection == connection)
        on.push_back(sent);
    return on;
  }
  std::atomic<int> keyFrameRequests_{0};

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

// The timestamps of each kind of message in `sent` (video, audio, data; sequence headers
// included) never go back.
void ExpectRisingTimestamps(const std::vector<Sent>& sent) {
  std::map<std::uint8_t, std::uint32_t> last;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent& message = sent[i];
    EXPECT_GE(message.timestamp, last[message.type])
        << "message " << i << " of type " << int(message.type) << " goes back";
    last[message.type] = message.timestamp;
  }
}

// The server goes away mid-class and comes back: the stage reconnects to the same
// address; the new connection gets the metadata and both sequence headers again, then
// video from a key frame (asked of the H.264 stage at once: the rest of the group that
// was being sent cannot be decoded without its start), with timestamps going on from the
// class's clock. The teacher hears of the outage and of its end; nothing is reported as
// a failure.
TEST_F(RtmpFilterTest, ALostConnectionIsMadeAgainAndTheStreamStartsCleanlyAtAKeyFrame) {
  Reconnect(std::chrono::seconds(10), std::chrono::seconds(4));
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1000, 0x65, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1010, 0x21));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1050, 0x41));
  ASSERT_TRUE(wire_.WaitForSent(6));
  ticks_.Advance(3000);  // past the first two seconds' ordering: frames go in as they come

  wire_.Lose(true);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1100, 0x41));  // its send fails
  ASSERT_TRUE(failures_.WaitForEvents(1));
  EXPECT_TRUE(WaitUntil([&] { return keyFrameRequests_.load() == 1; }));
  // Captured and encoded meanwhile: what comes before the asked-for key frame cannot be
  // decoded, nor should sound play without pictures: both go until the key frame.
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1150, 0x41));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1160, 0x22));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1220, 0x23));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1200, 0x65, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1250, 0x41));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1260, 0x24));
  ASSERT_TRUE(wire_.WaitFor([&] { return wire_.connects.size() >= 3; }))
      << "connecting again while the server is away";
  wire_.Set(&Wire::down, false);
  ASSERT_TRUE(failures_.WaitForEvents(2));
  ASSERT_TRUE(
      wire_.WaitFor([&] { return !wire_.sent.empty() && wire_.sent.back().timestamp == 1260; }));

  std::vector<Sent> again = SentOn(static_cast<int>(wire_.connects.size()));
  ASSERT_EQ(again.size(), 6u);
  EXPECT_EQ(again[0].type, kRtmpTypeData);
  EXPECT_EQ(again[0].body.size(), 107u);
  EXPECT_EQ(again[1].type, kRtmpTypeVideo);
  EXPECT_EQ(again[1].body[1], 0x00) << "AVC sequence header";
  EXPECT_EQ(again[2].body, (FlvBody{0xAF, 0x00, 0x12, 0x90})) << "AAC sequence header";
  // Each stamped where its stream stopped.
  EXPECT_EQ(again[0].timestamp, 1050u);
  EXPECT_EQ(again[1].timestamp, 1050u);
  EXPECT_EQ(again[2].timestamp, 1010u);
  std::vector<std::uint32_t> frames;
  for (std::size_t i = 3; i < again.size(); ++i)
    frames.push_back(again[i].timestamp);
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{1200, 1250, 1260}));
  EXPECT_EQ(again[3].body[0], 0x17) << "the first picture is a key frame";
  std::vector<Sent> all = wire_.Take();
  ExpectRisingTimestamps(all);

  EXPECT_EQ(failures_.events(), (std::vector<std::string>{"began", "ended"}));
  EXPECT_EQ(failures_.count(), 0);
  RtmpFilter::Stats stats = filter_.stats();
  EXPECT_EQ(stats.outages, 1u);
  EXPECT_EQ(stats.reconnects, 1u);
  EXPECT_EQ(stats.failures, 0u);
  EXPECT_EQ(stats.framesDropped, 4u) << "1100, 1150 and the sound at 1160 and 1220";
  std::lock_guard guard(wire_.lock);
  for (const std::string& url : wire_.connects)
    EXPECT_EQ(url, "rtmp://127.0.0.1:1935/live/room");
}

// Sound arrives a little ahead of the pictures of its moment. The new connection starts
// with its key frame, and the sound goes on as far after it as it was ahead of the
// pictures when the old connection was lost: both streams skip the same span, so a
// recorder that closes the gap with one offset for both (an appending nginx-rtmp) keeps
// each stream's times rising.
TEST_F(RtmpFilterTest, AfterReconnectingTheKeyFrameGoesFirstAndTheSoundSkipsAsMuchAsThePictures) {
  Reconnect(std::chrono::seconds(10), std::chrono::seconds(4));
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1000, 0x65, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1090, 0x21));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1050, 0x41));
  ASSERT_TRUE(wire_.WaitForSent(6));  // the sound 40 ms ahead
  ticks_.Advance(3000);               // past the first two seconds' ordering
  wire_.Lose(true);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1060, 0x41));  // its send fails
  ASSERT_TRUE(failures_.WaitForEvents(1));
  // The asked-for key frame comes soon, sooner than the sound's lead.
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1080, 0x22));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1070, 0x65, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1100, 0x23));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 1120, 0x24));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 1120, 0x41));
  wire_.Set(&Wire::down, false);
  ASSERT_TRUE(failures_.WaitForEvents(2));
  ASSERT_TRUE(wire_.WaitFor([&] { return wire_.sent.size() >= 6 + 6; }));
  std::vector<Sent> again = SentOn(static_cast<int>(wire_.connects.size()));
  ASSERT_EQ(again.size(), 6u);
  std::vector<std::pair<std::uint8_t, std::uint32_t>> messages;
  for (const Sent& message : again)
    messages.emplace_back(message.type, message.timestamp);
  // The sequence headers where each stream stopped; the key frame first, the sound from
  // 1070 + 40 ms on.
  EXPECT_EQ(messages,
            (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{kRtmpTypeData, 1050},
                                                                 {kRtmpTypeVideo, 1050},
                                                                 {kRtmpTypeAudio, 1090},
                                                                 {kRtmpTypeVideo, 1070},
                                                                 {kRtmpTypeAudio, 1120},
                                                                 {kRtmpTypeVideo, 1120}}));
  ExpectRisingTimestamps(wire_.Take());
  EXPECT_EQ(again[3].body[0], 0x17);
}

// A server that stays away: the stage tries again and again, each pause twice the last
// up to the longest, never in a busy loop, and reports the failure once the window has
// passed, as it did at once without a window.
TEST_F(RtmpFilterTest, AnOutageLongerThanTheWindowIsReportedWhenTheWindowHasPassed) {
  Reconnect(std::chrono::milliseconds(600), std::chrono::seconds(4));
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  wire_.Lose(true);
  const auto lostAt = std::chrono::steady_clock::now();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  ASSERT_TRUE(failures_.WaitFor(1));
  const auto reportedAt = std::chrono::steady_clock::now();
  EXPECT_GE(reportedAt - lostAt, std::chrono::milliseconds(600));
  EXPECT_LT(reportedAt - lostAt, std::chrono::seconds(5));
  EXPECT_EQ(failures_.events(), std::vector<std::string>{"began"});

  std::vector<std::chrono::steady_clock::time_point> attempts;
  {
    std::lock_guard guard(wire_.lock);
    attempts.assign(wire_.connectTimes.begin() + 1, wire_.connectTimes.end());
  }
  // 20, 40, 80, 80, ... ms apart: at most one attempt each 20 ms of the window, and the
  // last at its end.
  std::ostringstream gaps;
  for (std::size_t i = 1; i < attempts.size(); ++i)
    gaps << std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i] - attempts[i - 1])
                .count()
         << " ms ";
  ASSERT_GE(attempts.size(), 4u) << gaps.str();
  EXPECT_LE(attempts.size(), 12u) << gaps.str();
  const std::chrono::milliseconds pauses[] = {std::chrono::milliseconds(40),
                                              std::chrono::milliseconds(80)};
  for (std::size_t i = 1; i < attempts.size() && i < 3; ++i)
    EXPECT_GE(attempts[i] - attempts[i - 1], pauses[i - 1]) << gaps.str();
  // The last attempt comes at the window's end, whatever was left of the pause.
  for (std::size_t i = 1; i + 1 < attempts.size(); ++i)
    EXPECT_GE(attempts[i] - attempts[i - 1], std::chrono::milliseconds(20)) << gaps.str();
  EXPECT_EQ(filter_.stats().failures, 1u);
  EXPECT_EQ(filter_.stats().reconnects, 0u);

  // From then on as without a window: every failed send is reported.
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 100, 0x65, true));
  EXPECT_TRUE(failures_.WaitFor(2));
}

// A push address that is refused is not tried again: the failure shows at once, with no
// outage before it.
TEST_F(RtmpFilterTest, ARefusedAddressIsReportedAtOnceDespiteTheWindow) {
  Reconnect(std::chrono::seconds(30), std::chrono::seconds(4));
  wire_.Set(&Wire::refused, true);
  const auto started = std::chrono::steady_clock::now();
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(failures_.WaitFor(1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(failures_.events().empty());
  std::lock_guard guard(wire_.lock);
  EXPECT_EQ(wire_.connects.size(), 1u);
}

// The class starting while the server is away gets the same window as an outage later.
TEST_F(RtmpFilterTest, AFirstConnectionThatFailsIsTriedAgainWithinTheWindow) {
  Reconnect(std::chrono::seconds(10), std::chrono::seconds(4));
  wire_.Set(&Wire::down, true);
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitFor([&] { return wire_.connects.size() >= 2; }));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  wire_.Set(&Wire::down, false);
  ASSERT_TRUE(wire_.WaitForSent(5));
  std::vector<Sent> sent = wire_.Take();
  EXPECT_EQ(sent[0].type, kRtmpTypeData);
  EXPECT_EQ(sent[3].timestamp, 0u);
  EXPECT_EQ(sent[3].body[0], 0x17);
  EXPECT_EQ(sent[4].timestamp, 50u);
  EXPECT_EQ(failures_.events(), (std::vector<std::string>{"began", "ended"}));
  EXPECT_EQ(failures_.count(), 0);
}

// Frames captured during a long outage: the backlog keeps at most its bound of media time
// in whole groups of pictures from its oldest end, and the sound of what it keeps; so the
// new connection starts at a key frame no older than the bound.
TEST_F(RtmpFilterTest, TheBacklogKeepsTheNewestWholeGroupsWithinItsBound) {
  Reconnect(std::chrono::seconds(60), std::chrono::seconds(2));
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  ticks_.Advance(3000);  // past the first two seconds' ordering
  wire_.Lose(true);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  ASSERT_TRUE(failures_.WaitForEvents(1));
  // Twenty seconds of a class: a picture every 100 ms, a key frame every second, sound
  // every 50 ms (arriving a little ahead of the pictures).
  std::uint32_t last = 0;
  for (std::uint32_t t = 1000; t <= 21000; t += 50) {
    filter_.OnNewSource("rtmp", Frame(DataType_Audio, t, 0x20));
    if (t % 100 == 0)
      filter_.OnNewSource("rtmp", Frame(DataType_Video, t, 0x41, t % 1000 == 0));
    last = t;
  }
  wire_.Set(&Wire::down, false);
  // The last picture, which comes after the last sound.
  ASSERT_TRUE(wire_.WaitFor([&] {
    return !wire_.sent.empty() && wire_.sent.back().type == kRtmpTypeVideo &&
           wire_.sent.back().timestamp == last;
  }));
  std::vector<Sent> again = SentOn(static_cast<int>(wire_.connects.size()));
  ASSERT_GT(again.size(), 3u);
  const Sent* firstVideo = nullptr;
  std::uint32_t firstAudio = 0;
  for (std::size_t i = 3; i < again.size(); ++i) {
    if (again[i].type == kRtmpTypeVideo && !firstVideo)
      firstVideo = &again[i];
    if (again[i].type == kRtmpTypeAudio && firstAudio == 0)
      firstAudio = again[i].timestamp;
  }
  ASSERT_NE(firstVideo, nullptr);
  EXPECT_EQ(firstVideo->body[0], 0x17) << "starts at a key frame";
  EXPECT_EQ(firstVideo->timestamp, 19000u) << "the oldest group within 2 s of the newest";
  EXPECT_EQ(firstAudio, 19000u) << "the sound of what is kept, no older";
  // 2 s of pictures and sound: 21 and 41, all that was sent on the new connection.
  EXPECT_EQ(again.size(), 3u + 21u + 41u);
  ExpectRisingTimestamps(wire_.Take());
  EXPECT_EQ(failures_.count(), 0);
}

// A group of pictures longer than twice the bound (an encoder that gives no key frame)
// goes whole, and a key frame is asked for; what follows waits for it.
TEST_F(RtmpFilterTest, AGroupFarLongerThanTheBacklogGoesWholeAndAKeyFrameIsAskedFor) {
  Reconnect(std::chrono::seconds(60), std::chrono::seconds(1));
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  ticks_.Advance(3000);  // past the first two seconds' ordering
  wire_.Lose(true);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  ASSERT_TRUE(failures_.WaitForEvents(1));
  ASSERT_TRUE(WaitUntil([&] { return keyFrameRequests_.load() == 1; }));
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 100, 0x65, true));
  for (std::uint32_t t = 200; t <= 2200; t += 100)
    filter_.OnNewSource("rtmp", Frame(DataType_Video, t, 0x41));
  EXPECT_TRUE(WaitUntil([&] { return keyFrameRequests_.load() == 2; }));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 2210, 0x20));  // waits for the key frame
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 2300, 0x41));  // so does this
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 2400, 0x65, true));
  filter_.OnNewSource("rtmp", Frame(DataType_Audio, 2410, 0x20));
  wire_.Set(&Wire::down, false);
  ASSERT_TRUE(
      wire_.WaitFor([&] { return !wire_.sent.empty() && wire_.sent.back().timestamp == 2410; }));
  std::vector<Sent> again = SentOn(static_cast<int>(wire_.connects.size()));
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[3].timestamp, 2400u);
  EXPECT_EQ(again[3].body[0], 0x17);
  EXPECT_EQ(again[4].timestamp, 2410u);
}

// Data that stops draining for a few seconds (a frozen server, a path that carries
// nothing for a while) is an outage to the teacher before the connection is dropped; once
// it drains again the outage is over, on the same connection.
TEST_F(RtmpFilterTest, AStallOfTheConnectionIsAnOutageThatEndsWhenItDrainsAgain) {
  Reconnect(std::chrono::seconds(10), std::chrono::seconds(4));
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  {
    std::lock_guard guard(wire_.lock);
    wire_.stallOnNextSend = true;
  }
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  ASSERT_TRUE(failures_.WaitForEvents(1));
  {
    std::lock_guard guard(wire_.lock);
    wire_.stallOnNextSend = false;
  }
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 100, 0x41));
  ASSERT_TRUE(failures_.WaitForEvents(2));
  EXPECT_EQ(failures_.events(), (std::vector<std::string>{"began", "ended"}));
  ASSERT_TRUE(wire_.WaitForSent(6));
  RtmpFilter::Stats stats = filter_.stats();
  EXPECT_EQ(stats.outages, 1u);
  EXPECT_EQ(stats.reconnects, 0u);
  EXPECT_EQ(stats.framesDropped, 0u);
  std::lock_guard guard(wire_.lock);
  EXPECT_EQ(wire_.connects.size(), 1u);
}

// Without a window, the stage behaves as it always did: a stall says nothing, and the
// first failed send is reported without trying again.
TEST_F(RtmpFilterTest, WithoutAWindowThereAreNoOutagesAndNoSecondConnection) {
  filter_.Start();
  Headers();
  {
    std::lock_guard guard(wire_.lock);
    wire_.stallOnNextSend = true;
  }
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  wire_.Lose(false);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  ASSERT_TRUE(failures_.WaitFor(1));
  filter_.Stop();
  EXPECT_TRUE(failures_.events().empty());
  EXPECT_EQ(filter_.stats().outages, 0u);
  std::lock_guard guard(wire_.lock);
  EXPECT_EQ(wire_.connects.size(), 1u);
}

// The class ends while the stage waits to connect again: it stops at once and reports
// nothing.
TEST_F(RtmpFilterTest, StopEndsAReconnectionAtOnceAndReportsNothing) {
  RtmpFilter::ReconnectPolicy policy;
  policy.window = std::chrono::seconds(60);
  policy.firstPause = std::chrono::seconds(30);
  filter_.SetReconnectPolicy(policy);
  filter_.Start();
  Headers();
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 0, 0x65, true));
  ASSERT_TRUE(wire_.WaitForSent(4));
  wire_.Lose(true);
  filter_.OnNewSource("rtmp", Frame(DataType_Video, 50, 0x41));
  ASSERT_TRUE(failures_.WaitForEvents(1));
  const auto started = std::chrono::steady_clock::now();
  filter_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(failures_.count(), 0);
  EXPECT_EQ(failures_.events(), std::vector<std::string>{"began"});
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
