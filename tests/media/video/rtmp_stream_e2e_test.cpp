// The RTMP connection against real servers: nginx-rtmp, and a peer that accepts the
// TCP connection but never answers (every wait must be bounded).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "media/publish/rtmp_filter.h"
#include "media/video/stage_test_util.h"
#include "support/child_process.h"
#include "support/rtmp_server.h"
#include "support/silent_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Failures : public DefaultRtmpFilterEvent {
 public:
  void OnRtmpSendFailed(RtmpFilter*) override { count.fetch_add(1); }
  std::atomic<int> count{0};
};

DataBufferRef Buffer(DataType type,
                     std::initializer_list<std::uint8_t> bytes,
                     std::uint32_t timestamp = 0) {
  std::vector<std::uint8_t> data(bytes);
  DataBufferRef buffer = MakeRef<DataBuffer>(data.data(), data.size());
  buffer->type = type;
  buffer->timestamp = timestamp;
  buffer->keyFrame = 1;
  return buffer;
}

TEST(RtmpStreamE2e, PublishesToNginxRtmp) {
  std::signal(SIGPIPE, SIG_IGN);
  auto server = RtmpServer::Start();
  ASSERT_TRUE(server);
  RtmpStream stream;
  ASSERT_TRUE(stream.Connect(server->StreamUrl("direct"))) << server->Logs();
  EXPECT_TRUE(stream.connected());
  const std::uint8_t aacHeader[] = {0xAF, 0x00, 0x12, 0x90};
  EXPECT_TRUE(stream.SendPacket(aacHeader, sizeof aacHeader, 8, 0));
  // A 600 kB message goes out as one chunk of the announced size.
  std::vector<std::uint8_t> large(600000, 0x11);
  large[0] = 0xAF;
  large[1] = 0x01;
  EXPECT_TRUE(stream.SendPacket(large.data(), large.size(), 8, 40));
  stream.Close();
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(server->RecordingPath("direct")).size() > 600000; },
                        std::chrono::seconds(10)))
      << server->Logs();
}

// Closing delivers everything sent to a server that reads it late: one that still
// acknowledges what it reads after this side closed would get a reset from a socket
// closed outright, and throw away all it had not read yet (the end of the class).
TEST(RtmpStreamE2e, WhatWasSentBeforeCloseReachesAServerThatReadsLate) {
  std::signal(SIGPIPE, SIG_IGN);
  auto server = RtmpServer::Start();
  ASSERT_TRUE(server);
  RtmpStream stream;
  ASSERT_TRUE(stream.Connect(server->StreamUrl("late"))) << server->Logs();
  const std::uint8_t aacHeader[] = {0xAF, 0x00, 0x12, 0x90};
  ASSERT_TRUE(stream.SendPacket(aacHeader, sizeof aacHeader, 8, 0));
  auto sound = [](std::size_t size) {
    std::vector<std::uint8_t> body(size, 0x11);
    body[0] = 0xAF;
    body[1] = 0x01;
    return body;
  };
  const std::vector<std::uint8_t> first = sound(20000), last = sound(120000);
  ASSERT_TRUE(stream.SendPacket(first.data(), first.size(), 8, 20));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(server->RecordingPath("late")).size() > 20000; },
                        std::chrono::seconds(10)));
  // While the server is frozen: more than its socket takes in (the rest waits in ours),
  // but not so much that the goodbye messages wait for room.
  ASSERT_TRUE(server->Freeze());
  ASSERT_TRUE(stream.SendPacket(last.data(), last.size(), 8, 40));
  // The server wakes once the stream has begun closing (a close that does not wait
  // for it is over at once; one that does waits up to kCloseLimit, well past this)
  // and reads it all, acknowledging as it goes.
  std::thread thaw([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server->Thaw();
  });
  stream.Close();
  thaw.join();
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(server->RecordingPath("late")).size() > first.size() + last.size(); },
      std::chrono::seconds(10)))
      << ReadFile(server->RecordingPath("late")).size() << " bytes recorded\n"
      << server->Logs();
}

TEST(RtmpStreamE2e, AddressesCarryingLibrtmpOptionsAreRefused) {
  auto server = RtmpServer::Start();
  ASSERT_TRUE(server);
  // The same server, reachable, but with words librtmp would take as options.
  const std::string url = server->StreamUrl("opts");
  for (const std::string& bad : {url + " live=1", url + "\tsocks=127.0.0.1:9", url + "\n",
                                 std::string("http://127.0.0.1/x")}) {
    RtmpStream stream;
    EXPECT_FALSE(stream.Connect(bad)) << bad;
  }
  RtmpStream stream;
  EXPECT_TRUE(stream.Connect(url)) << server->Logs();
}

TEST(RtmpStreamE2e, ConnectToASilentPeerGivesUpWithinTheBound) {
  SilentPeer peer;
  RtmpStream stream;
  stream.SetTimeouts(1, 1, 1);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(stream.Connect("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Addresses the connection could not bound are refused before any connection is made:
// a host that accepts and never answers would hold librtmp's HTTP tunnel for ever.
TEST(RtmpStreamE2e, TunnelAndOtherSchemesAreRefusedWithoutWaitingOnASilentHost) {
  SilentPeer peer;
  const std::string rest = "://127.0.0.1:" + std::to_string(peer.port()) + "/live/x";
  for (const std::string scheme :
       {"rtmpt", "RTMPT", "rtmpte", "rtmpts", "rtmpe", "rtmps", "rtmfp", "http"}) {
    RtmpStream stream;
    stream.SetTimeouts(30, 30, 30);
    const auto started = Clock::now();
    EXPECT_FALSE(stream.Connect(scheme + rest)) << scheme;
    EXPECT_LT(Clock::now() - started, 1s) << scheme;
    EXPECT_EQ(stream.failure(), RtmpStream::kRefusedAddress) << scheme;
  }
  EXPECT_EQ(peer.accepted(), 0) << "a refused address was connected to";
}

// Stopping breaks a connect in progress: on a host that accepts and never answers, the
// handshake waits for its answer (here for up to 30 s) until the stream is interrupted
// from another thread, which ends it at once.
TEST(RtmpStreamE2e, InterruptEndsAConnectInProgressAtOnce) {
  std::signal(SIGPIPE, SIG_IGN);
  SilentPeer peer;
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x";
  RtmpStream stream;
  stream.SetTimeouts(30, 30, 30);
  std::atomic<bool> connected{true};
  std::atomic<bool> ended{false};
  std::thread connecting([&] {
    connected.store(stream.Connect(url));
    ended.store(true);
  });
  // The client has sent its first handshake message and waits for the answer.
  EXPECT_TRUE(WaitUntil([&] { return peer.unread() > 0; }, 10s));
  const auto interruptedAt = Clock::now();
  stream.Interrupt();
  const bool endedInTime = WaitUntil([&] { return ended.load(); }, 1s);
  const auto took = Clock::now() - interruptedAt;
  connecting.join();
  EXPECT_TRUE(endedInTime) << "the connect went on for "
                           << std::chrono::duration<double>(Clock::now() - interruptedAt).count()
                           << " s after the interrupt";
  EXPECT_LT(took, 1s);
  EXPECT_FALSE(connected.load());
  // An interrupted stream stays so: it does not connect again.
  const auto again = Clock::now();
  EXPECT_FALSE(stream.Connect(url));
  EXPECT_LT(Clock::now() - again, 1s);
  EXPECT_EQ(peer.accepted(), 1);
}

void FeedAFrame(RtmpFilter& filter) {
  filter.OnNewSource("rtmp", Buffer(DataType_Sps, {0x67, 0x42, 0xC0, 0x1E}));
  filter.OnNewSource("rtmp", Buffer(DataType_Pps, {0x68, 0xCE}));
  filter.OnNewSource("rtmp", Buffer(DataType_Video, {0, 0, 0, 1, 0x65}));
}

// A server that accepts and never answers: the handshake's read bound (3 s) ends the
// connect, and the connection that never came shows as a failed send.
TEST(RtmpFilterE2e, AServerThatNeverAnswersShowsAsAFailedSend) {
  SilentPeer peer;
  Failures failures;
  RtmpFilter filter;
  filter.Init("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x", VideoSettings{},
              AudioSettings{});
  filter.AddHandler("watch", &failures);
  filter.Start();
  FeedAFrame(filter);
  EXPECT_TRUE(WaitUntil([&] { return failures.count.load() >= 1; }, 10s));
  filter.Stop();
}

// Stopping while the connect waits on such a server (the class ends, the teacher's
// "确定下课" waits for the stage) returns at once: the connect is broken off, and what
// the interrupted connection could not send is not reported as a failure.
TEST(RtmpFilterE2e, StopReturnsAtOnceWhileTheServerNeverAnswers) {
  SilentPeer peer;
  Failures failures;
  RtmpFilter filter;
  filter.Init("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x", VideoSettings{},
              AudioSettings{});
  filter.AddHandler("watch", &failures);
  filter.Start();
  FeedAFrame(filter);
  // The worker has sent its first handshake message and waits for the answer.
  ASSERT_TRUE(WaitUntil([&] { return peer.unread() > 0; }, 10s));
  const auto started = Clock::now();
  filter.Stop();
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("Stop returned %.3f s into the handshake's wait\n", took);
  EXPECT_LT(took, 1.0);
  EXPECT_EQ(failures.count.load(), 0);
}

// A push address of librtmp's HTTP tunnel on a host that accepts and never answers: the
// address is refused, so the failure shows at once instead of a class that reaches
// nobody, and the stage stops at once.
TEST(RtmpFilterE2e, ATunnelPushAddressFailsAtOnceAndStopsAtOnce) {
  std::signal(SIGPIPE, SIG_IGN);
  SilentPeer peer;
  Failures failures;
  RtmpFilter filter;
  filter.Init("rtmpt://127.0.0.1:" + std::to_string(peer.port()) + "/live/x", VideoSettings{},
              AudioSettings{});
  filter.AddHandler("watch", &failures);
  const auto started = Clock::now();
  filter.Start();
  FeedAFrame(filter);
  ASSERT_TRUE(WaitUntil([&] { return failures.count.load() >= 1; }, 10s));
  EXPECT_LT(Clock::now() - started, 2s);
  const auto stopping = Clock::now();
  filter.Stop();
  EXPECT_LT(Clock::now() - stopping, 1s);
  EXPECT_EQ(filter.stats().failure, RtmpStream::kRefusedAddress);
  EXPECT_EQ(peer.accepted(), 0);
}

TEST(RtmpFilterE2e, FailedConnectionShowsAsAFailedSend) {
  Failures failures;
  RtmpFilter filter;
  filter.Init("rtmp://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/live/x", VideoSettings{},
              AudioSettings{});
  filter.AddHandler("watch", &failures);
  filter.Start();
  FeedAFrame(filter);
  EXPECT_TRUE(WaitUntil([&] { return failures.count.load() >= 3; }, std::chrono::seconds(10)));
  filter.Stop();
}

}  // namespace
