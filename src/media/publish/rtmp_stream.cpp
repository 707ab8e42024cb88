#include "media/publish/rtmp_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
}

#include "media/publish/host_lookup.h"
#include "media/publish/push_address.h"
#include "media/publish/socket_send_state.h"
#include "platform/debug_log.h"

namespace {

constexpr std::uint32_t kChunkSize = 2097152;

// The two connect options the server sees as the publisher's player and page.
char kSwfUrlKey[] = "swfUrl";
char kSwfUrlValue[] = "http://127.0.0.1/veltrano/publisher.swf";
char kPageUrlKey[] = "pageUrl";
char kPageUrlValue[] = "http://127.0.0.1/veltrano/room.html";
char kRecordKey[] = "record";
char kAppendKey[] = "append";
char kOn[] = "on";

void SetOption(RTMP* rtmp, char* key, char* value) {
  AVal name{key, static_cast<int>(std::strlen(key))};
  AVal arg{value, static_cast<int>(std::strlen(value))};
  RTMP_SetOpt(rtmp, &name, &arg);
}

void SetTimeout(int fd, int option, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void SetIntOption(int fd, int level, int option, int value) {
  setsockopt(fd, level, option, &value, sizeof value);
}

// Why librtmp's send failed, from the socket's error.
std::string SendFailure(int error, int sendSeconds) {
  if (error == EAGAIN || error == EWOULDBLOCK)
    return "the network took no data for " + std::to_string(sendSeconds) + " s";
  if (error == ETIMEDOUT)
    return "the network acknowledged no data for " +
           std::to_string(RtmpStream::kStallLimit.count()) + " s";
  if (error == 0)
    return "the connection was lost";
  return std::string("the connection was lost (") + std::strerror(error) + ")";
}

}  // namespace

void RtmpStream::RtmpCloser::operator()(RTMP* rtmp) const {
  RTMP_Close(rtmp);
  RTMP_Free(rtmp);
}

RtmpStream::RtmpStream(int mode) : mode_(mode) {
  // librtmp logs to stderr by default; the system never enables its log file.
  RTMP_LogSetLevel(RTMP_LOGCRIT);
}

RtmpStream::~RtmpStream() {
  Close();
  StopWatchingConnecting();
}

void RtmpStream::SetTimeouts(int connectSeconds, int readSeconds, int sendSeconds) {
  connectSeconds_ = connectSeconds;
  readSeconds_ = readSeconds;
  sendSeconds_ = sendSeconds;
}

bool RtmpStream::connected() const {
  return rtmp_ && RTMP_IsConnected(rtmp_.get());
}

void RtmpStream::Close() {
  // Only a stream that connected and has not failed has anything to deliver. A second
  // descriptor keeps the socket open past librtmp's close of its own.
  const bool orderly = watchDrain_ && failure_.empty() && connected();
  const int kept = orderly ? fcntl(RTMP_Socket(rtmp_.get()), F_DUPFD_CLOEXEC, 0) : -1;
  Release();
  if (kept < 0)
    return;
  shutdown(kept, SHUT_WR);
  ReadUntilServerCloses(kept);
  close(kept);
}

void RtmpStream::Release() {
  rtmp_.reset();
  watchDrain_ = false;
}

void RtmpStream::ReadUntilServerCloses(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kCloseLimit;
  char bytes[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return;
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return;
    const ssize_t got = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
      return;
  }
}

void RtmpStream::Interrupt() {
  interrupted_.store(true);
  std::lock_guard guard(connectingLock_);
  if (connectingFd_ >= 0)
    shutdown(connectingFd_, SHUT_RDWR);
}

bool RtmpStream::WatchConnecting(int fd) {
  std::lock_guard guard(connectingLock_);
  // Checked under the lock Interrupt takes after setting the flag: either the flag is
  // seen here, or Interrupt sees the descriptor kept here.
  if (interrupted_.load())
    return false;
  if (connectingFd_ >= 0)
    close(connectingFd_);
  // librtmp closes its own descriptor when a step fails; this one keeps the socket (and
  // its number) alive until Connect has ended, so Interrupt never shuts another.
  connectingFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return connectingFd_ >= 0;
}

void RtmpStream::StopWatchingConnecting() {
  std::lock_guard guard(connectingLock_);
  if (connectingFd_ >= 0)
    close(connectingFd_);
  connectingFd_ = -1;
}

int RtmpStream::ConnectTcp(const std::string& host, int port) {
  const std::vector<HostAddress> addresses = LookUpHost(
      host, port, std::chrono::seconds(connectSeconds_), [this] { return interrupted_.load(); });
  for (const HostAddress& candidate : addresses) {
    int fd = socket(candidate.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      continue;
    if (!WatchConnecting(fd)) {
      close(fd);
      return -1;
    }
    // Set before connecting: a fixed buffer also stops the system growing it.
    SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes);
    int result =
        connect(fd, reinterpret_cast<const sockaddr*>(&candidate.address), candidate.length);
    if (result != 0 && errno == EINPROGRESS) {
      // Interrupt's shutdown ends the wait at once.
      pollfd waiting{fd, POLLOUT, 0};
      if (poll(&waiting, 1, connectSeconds_ * 1000) == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error == 0 ? 0 : -1;
      }
    }
    if (result == 0 && !interrupted_.load()) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    close(fd);
    if (interrupted_.load())
      return -1;
  }
  return -1;
}

bool RtmpStream::ConnectSocket() {
  RTMP* rtmp = rtmp_.get();
  // Our own bounded connect, then librtmp's handshake on that socket, each read bounded
  // by its time-out. The library's own connect would wait
  // for the system's TCP time-out (minutes), and could not be interrupted.
  std::string host(rtmp->Link.hostname.av_val,
                   static_cast<std::size_t>(rtmp->Link.hostname.av_len));
  int port = rtmp->Link.port ? rtmp->Link.port : 1935;
  int fd = ConnectTcp(host, port);
  if (fd < 0)
    return false;
  SetTimeout(fd, SO_RCVTIMEO, readSeconds_);
  SetTimeout(fd, SO_SNDTIMEO, sendSeconds_);
  SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  rtmp->m_sb.sb_socket = fd;
  watchDrain_ = true;
  return RTMP_Connect1(rtmp, nullptr) != 0;
}

bool RtmpStream::Connect(const std::string& url) {
  Close();
  failure_ = "could not connect";
  retryable_ = true;
  stalled_ = false;
  drain_ = DrainRule(kStallLimit);
  nextCheck_ = {};
  rtmp_.reset(RTMP_Alloc());
  if (!rtmp_)
    return false;
  RTMP* rtmp = rtmp_.get();
  RTMP_Init(rtmp);
  RTMP_SetBufferMS(rtmp, 300);
  SetOption(rtmp, kSwfUrlKey, kSwfUrlValue);
  SetOption(rtmp, kPageUrlKey, kPageUrlValue);
  if (mode_ == 1)
    SetOption(rtmp, kRecordKey, kOn);
  else if (mode_ == 2)
    SetOption(rtmp, kAppendKey, kOn);
  // librtmp reads the scheme as the check does; what it made of the address is checked
  // too, so that nothing but a direct, plain connection is made.
  url_ = url;
  if (!IsAcceptedPushAddress(url) || !RTMP_SetupURL(rtmp, url_.data()) ||
      rtmp->Link.protocol != RTMP_PROTOCOL_RTMP || rtmp->Link.socksport != 0 ||
      rtmp->Link.hostname.av_len <= 0) {
    platform::DebugLog("media/publish", "RtmpStream: refused a push address that is not rtmp://");
    failure_ = kRefusedAddress;
    retryable_ = false;
    rtmp_.reset();
    return false;
  }
  // Reads while connecting (handshake, connect and createStream replies) give up too.
  rtmp->Link.timeout = readSeconds_;
  RTMP_EnableWrite(rtmp);
  const bool connected = !interrupted_.load() && ConnectSocket() && !interrupted_.load() &&
                         RTMP_ConnectStream(rtmp, 0);
  // From here on the socket is the connection's: an interrupt no longer shuts it, so
  // closing can deliver what was sent.
  StopWatchingConnecting();
  if (!connected || interrupted_.load()) {
    Release();
    return false;
  }
  if (!SendControl(RTMP_PACKET_TYPE_CHUNK_SIZE, kChunkSize))
    return false;
  // From now on every message goes out as one chunk (librtmp splits by this value).
  rtmp->m_outChunkSize = static_cast<int>(kChunkSize);
  // The server's acknowledgements are only asked for where they are read.
  if (watchDrain_ && !SendControl(RTMP_PACKET_TYPE_SERVER_BW, kAckWindow))
    return false;
  failure_.clear();
  return true;
}

// A protocol control message (chunk size 1, window acknowledgement size 5) carrying one
// 32-bit big-endian value.
bool RtmpStream::SendControl(std::uint8_t type, std::uint32_t value) {
  RTMP* rtmp = rtmp_.get();
  RTMPPacket packet;
  RTMPPacket_Reset(&packet);
  if (!RTMPPacket_Alloc(&packet, 4))
    return false;
  packet.m_packetType = type;
  packet.m_nChannel = 0x02;
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_nTimeStamp = 0;
  packet.m_nInfoField2 = 0;
  packet.m_hasAbsTimestamp = 0;
  packet.m_nBodySize = 4;
  for (int i = 0; i < 4; ++i)
    packet.m_body[i] = static_cast<char>(value >> (24 - 8 * i));
  bool sent = RTMP_SendPacket(rtmp, &packet, FALSE) != 0;
  RTMPPacket_Free(&packet);
  return sent;
}

bool RtmpStream::ReadServerMessages(std::vector<std::uint32_t>& acks) {
  RTMP* rtmp = rtmp_.get();
  RTMPPacket packet;
  std::memset(&packet, 0, sizeof packet);
  for (;;) {
    // Only what has arrived: a read never waits here for the server to say something.
    if (rtmp->m_sb.sb_size <= 0) {
      pollfd readable{rtmp->m_sb.sb_socket, POLLIN, 0};
      if (poll(&readable, 1, 0) != 1)
        break;
    }
    // A message the server has begun is complete within the read bound; one that is
    // not, or a closed connection, ends the read with failure.
    if (!RTMP_ReadPacket(rtmp, &packet))
      return false;
    if (!RTMPPacket_IsReady(&packet))
      continue;
    if (packet.m_packetType == RTMP_PACKET_TYPE_BYTES_READ_REPORT && packet.m_nBodySize >= 4) {
      const auto* body = reinterpret_cast<const unsigned char*>(packet.m_body);
      acks.push_back(static_cast<std::uint32_t>(body[0]) << 24 | body[1] << 16 | body[2] << 8 |
                     body[3]);
    } else if (packet.m_nBodySize > 0) {
      // Chunk size, pings, status: librtmp answers them as it does while connecting.
      RTMP_ClientPacket(rtmp, &packet);
    }
    RTMPPacket_Free(&packet);
    if (!RTMP_IsConnected(rtmp))
      return false;
  }
  return RTMP_IsConnected(rtmp);
}

void RtmpStream::Drop(const std::string& why) {
  failure_ = why;
  platform::DebugLog("media/publish", "RtmpStream: %s, dropping the connection", why.c_str());
  int fd = RTMP_Socket(rtmp_.get());
  if (fd >= 0) {
    // Nothing more is to go out: librtmp's goodbye messages must not wait on a full
    // socket, and closing resets the connection instead of leaving the system to retry.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  Release();
}

RtmpStream::Room RtmpStream::WaitForRoom() {
  for (;;) {
    if (!CheckDrain())
      return Room::kDropped;
    // Short slices, so an interrupt is seen soon; the check itself runs once a second.
    bool interrupted = interrupted_.load();
    pollfd out{RTMP_Socket(rtmp_.get()), POLLOUT, 0};
    int ready = poll(&out, 1, interrupted ? 0 : 200);
    if (ready > 0 || (ready < 0 && errno != EINTR))
      return Room::kReady;  // room, or an error the send reports
    if (interrupted)
      return Room::kSkip;
  }
}

bool RtmpStream::CheckDrain() {
  auto now = DrainRule::Clock::now();
  if (now < nextCheck_)
    return true;
  nextCheck_ = now + std::chrono::seconds(1);
  DrainReading reading;
  if (!ReadServerMessages(reading.serverAcks)) {
    Drop("the connection was lost");
    return false;
  }
  std::optional<SocketSendState> state = ReadSocketSendState(RTMP_Socket(rtmp_.get()));
  if (!state)
    return true;
  reading.written = state->acknowledged + state->queued;
  reading.acknowledged = state->acknowledged;
  reading.unsent = state->unsent;
  const std::string seconds = std::to_string(kStallLimit.count());
  const DrainRule::Verdict verdict = drain_.Update(now, reading);
  if (verdict == DrainRule::Verdict::kDraining) {
    const bool stalled = drain_.Waited() >= kStallNotice;
    if (stalled != stalled_) {
      stalled_ = stalled;
      if (stallHandler_)
        stallHandler_(stalled);
    }
  }
  switch (verdict) {
    case DrainRule::Verdict::kDraining:
      return true;
    case DrainRule::Verdict::kPathStalled:
      Drop("the network has carried no data for " + seconds + " s");
      return false;
    case DrainRule::Verdict::kServerStalled:
      Drop("the server has taken no data for " + seconds + " s");
      return false;
  }
  return true;
}

bool RtmpStream::SendPacket(const std::uint8_t* body,
                            std::size_t size,
                            std::uint8_t messageType,
                            std::uint32_t timestamp) {
  if (paused_.load())
    return true;
  if (!rtmp_ || !RTMP_IsConnected(rtmp_.get())) {
    if (failure_.empty())
      failure_ = "the connection was lost";
    return false;
  }
  if (watchDrain_) {
    Room room = WaitForRoom();
    if (room == Room::kDropped)
      return false;
    if (room == Room::kSkip)
      return true;
  }
  RTMPPacket packet;
  RTMPPacket_Reset(&packet);
  if (!RTMPPacket_Alloc(&packet, static_cast<uint32_t>(size)))
    return false;
  packet.m_packetType = messageType;
  packet.m_nChannel = messageType == 8 ? 0x05 : 0x04;
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_nTimeStamp = timestamp;
  packet.m_hasAbsTimestamp = 1;
  packet.m_nInfoField2 = rtmp_->m_stream_id;
  packet.m_nBodySize = static_cast<uint32_t>(size);
  if (size)
    std::memcpy(packet.m_body, body, size);
  errno = 0;
  bool sent = RTMP_SendPacket(rtmp_.get(), &packet, FALSE) != 0;
  int error = errno;
  RTMPPacket_Free(&packet);
  if (!sent && failure_.empty())
    failure_ = SendFailure(error, sendSeconds_);
  return sent;
}

void RtmpStream::Pause(bool pause) {
  paused_.store(pause);
  if (rtmp_ && RTMP_IsConnected(rtmp_.get()))
    RTMP_Pause(rtmp_.get(), pause ? 1 : 0);
}
