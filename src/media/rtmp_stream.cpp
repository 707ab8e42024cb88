#include "media/rtmp_stream.h"

#include <fcntl.h>
#include <netdb.h>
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

// A TCP connection to host:port that gives up after `seconds`. -1 on failure.
int ConnectWithin(const std::string& host, int port, int seconds) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return -1;
  int fd = -1;
  for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
    fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                candidate->ai_protocol);
    if (fd < 0)
      continue;
    int result = connect(fd, candidate->ai_addr, candidate->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      if (poll(&waiting, 1, seconds * 1000) == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error == 0 ? 0 : -1;
      }
    }
    if (result == 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      break;
    }
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// librtmp reads connection options ("socks=", "tcUrl=", ...) from words after the
// address, and the push address comes from the service: an address with white space or
// control characters is refused rather than letting it change where or how we connect.
bool IsPlainRtmpAddress(const std::string& url) {
  if (url.rfind("rtmp", 0) != 0 || url.find("://") == std::string::npos)
    return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F)
      return false;
  }
  return true;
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
  rtmp_.reset();
}

bool RtmpStream::ConnectSocket() {
  RTMP* rtmp = rtmp_.get();
  // Plain RTMP: our own bounded connect, then librtmp's handshake on that socket. The
  // library's own connect would wait for the system's TCP time-out (minutes).
  if (rtmp->Link.protocol & (RTMP_FEATURE_HTTP | RTMP_FEATURE_SSL) || rtmp->Link.socksport)
    return RTMP_Connect(rtmp, nullptr) != 0;
  std::string host(rtmp->Link.hostname.av_val,
                   static_cast<std::size_t>(rtmp->Link.hostname.av_len));
  int port = rtmp->Link.port ? rtmp->Link.port : 1935;
  int fd = ConnectWithin(host, port, connectSeconds_);
  if (fd < 0)
    return false;
  SetTimeout(fd, SO_RCVTIMEO, readSeconds_);
  SetTimeout(fd, SO_SNDTIMEO, sendSeconds_);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  rtmp->m_sb.sb_socket = fd;
  return RTMP_Connect1(rtmp, nullptr) != 0;
}

bool RtmpStream::Connect(const std::string& url) {
  Close();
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
  if (!IsPlainRtmpAddress(url)) {
    platform::DebugLog("Lumivox",
                       "RtmpStream: refused a push address that is not a plain rtmp address");
    rtmp_.reset();
    return false;
  }
  url_ = url;
  if (!RTMP_SetupURL(rtmp, url_.data())) {
    rtmp_.reset();
    return false;
  }
  // Reads while connecting (handshake, connect and createStream replies) give up too.
  rtmp->Link.timeout = readSeconds_;
  RTMP_EnableWrite(rtmp);
  if (!ConnectSocket() || !RTMP_ConnectStream(rtmp, 0)) {
    rtmp_.reset();
    return false;
  }
  return SendChunkSize(kChunkSize);
}

bool RtmpStream::SendChunkSize(std::uint32_t size) {
  RTMP* rtmp = rtmp_.get();
  RTMPPacket packet;
  RTMPPacket_Reset(&packet);
  if (!RTMPPacket_Alloc(&packet, 4))
    return false;
  packet.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
  packet.m_nChannel = 0x02;
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_nTimeStamp = 0;
  packet.m_nInfoField2 = 0;
  packet.m_hasAbsTimestamp = 0;
  packet.m_nBodySize = 4;
  for (int i = 0; i < 4; ++i)
    packet.m_body[i] = static_cast<char>(size >> (24 - 8 * i));
  bool sent = RTMP_SendPacket(rtmp, &packet, FALSE) != 0;
  RTMPPacket_Free(&packet);
  // From now on every message goes out as one chunk (librtmp splits by this value).
  if (sent)
    rtmp->m_outChunkSize = static_cast<int>(size);
  return sent;
}

bool RtmpStream::SendPacket(const std::uint8_t* body,
                            std::size_t size,
                            std::uint8_t messageType,
                            std::uint32_t timestamp) {
  if (paused_.load())
    return true;
  if (!rtmp_ || !RTMP_IsConnected(rtmp_.get()))
    return false;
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
  bool sent = RTMP_SendPacket(rtmp_.get(), &packet, FALSE) != 0;
  RTMPPacket_Free(&packet);
  return sent;
}

void RtmpStream::Pause(bool pause) {
  paused_.store(pause);
  if (rtmp_ && RTMP_IsConnected(rtmp_.get()))
    RTMP_Pause(rtmp_.get(), pause ? 1 : 0);
}
