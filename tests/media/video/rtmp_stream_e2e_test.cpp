// The RTMP connection against real servers: nginx-rtmp, and a peer that accepts the
// TCP connection but never answers (every wait must be bounded).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "media/publish/rtmp_filter.h"
#include "media/video/stage_test_util.h"
#include "support/child_process.h"
#include "support/rtmp_server.h"

namespace {

// A peer that accepts TCP connections and never answers.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      int client = accept(fd_, nullptr, nullptr);
      if (client >= 0) {
        accepted_.store(client);
      }
    });
  }
  ~SilentPeer() {
    shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    close(fd_);
    if (accepted_.load() >= 0)
      close(accepted_.load());
  }
  int port() const { return port_; }
  bool accepted() const { return accepted_.load() >= 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{-1};
  std::thread acceptor_;
};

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

TEST(RtmpFilterE2e, StopReturnsWhileTheServerNeverAnswers) {
  SilentPeer peer;
  Failures failures;
  RtmpFilter filter;
  filter.Init("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x", VideoSettings{},
              AudioSettings{});
  filter.AddHandler("watch", &failures);
  filter.Start();
  filter.OnNewSource("rtmp", Buffer(DataType_Sps, {0x67, 0x42, 0xC0, 0x1E}));
  filter.OnNewSource("rtmp", Buffer(DataType_Pps, {0x68, 0xCE}));
  filter.OnNewSource("rtmp", Buffer(DataType_Video, {0, 0, 0, 1, 0x65}));
  // The worker is now waiting for the handshake's answer.
  ASSERT_TRUE(WaitUntil([&] { return peer.accepted(); }, std::chrono::seconds(10)));
  auto started = std::chrono::steady_clock::now();
  filter.Stop();
  // The handshake read gives up after 3 s; the sends after it fail at once.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_GE(failures.count.load(), 1) << "the lost connection shows as a failed send";
}

TEST(RtmpFilterE2e, FailedConnectionShowsAsAFailedSend) {
  Failures failures;
  RtmpFilter filter;
  filter.Init("rtmp://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/live/x", VideoSettings{},
              AudioSettings{});
  filter.AddHandler("watch", &failures);
  filter.Start();
  filter.OnNewSource("rtmp", Buffer(DataType_Sps, {0x67, 0x42, 0xC0, 0x1E}));
  filter.OnNewSource("rtmp", Buffer(DataType_Pps, {0x68, 0xCE}));
  filter.OnNewSource("rtmp", Buffer(DataType_Video, {0, 0, 0, 1, 0x65}));
  EXPECT_TRUE(WaitUntil([&] { return failures.count.load() >= 3; }, std::chrono::seconds(10)));
  filter.Stop();
}

}  // namespace
