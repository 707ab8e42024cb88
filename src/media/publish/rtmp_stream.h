// RtmpStream: one publishing connection to an RTMP server through librtmp. Every wait
// is bounded (name lookup, connect, handshake, each send), so the thread that uses it
// can always be joined within a few seconds whatever the network does, and a connect
// in progress ends at once when the stream is interrupted. Only rtmp:// addresses are
// accepted (push_address.h): librtmp's HTTP tunnels wait for ever on a silent host. Used by one
// thread (the RTMP stage's worker); Interrupt and Pause may be called from any thread.
//
// It also notices a path that goes dead without closing
// and a server that stops reading: the socket holds at most a modest send buffer, the
// server is asked to acknowledge every kAckWindow bytes, a send first waits until the
// socket takes data, and meanwhile and before each send (at most once a second) the
// server's messages are read and DrainRule judges the counts. Once data has waited
// kStallLimit without progress, the connection is dropped and that send, like every
// later one, fails. A message larger than the room in the socket waits inside librtmp,
// bounded by the send time-out. (The system's own TCP_USER_TIMEOUT is not
// used: it also ends a slow but live path whose receiver's window stays smaller than
// the segment waiting to go.)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/publish/drain_rule.h"

struct RTMP;

class RtmpStream {
 public:
  // The time data may wait without the path or the server making progress: long
  // enough for a live path to come back from a few seconds without packets (its
  // retransmissions back off to about twice the gap), short enough that with the
  // check's second and the server's window a failure shows within about 10 s.
  static constexpr std::chrono::seconds kStallLimit{8};
  // The socket's send buffer (the system doubles it for its bookkeeping): a few seconds
  // of the stream, and room for a send of a third of it within the send time-out on a
  // path that carries 7 kB/s.
  static constexpr int kSendBufferBytes = 32 * 1024;
  // How often the server is asked to acknowledge what it has read, in bytes: about a
  // second of a still desktop's stream, so its acknowledgements tell within the limit.
  static constexpr std::uint32_t kAckWindow = 512;
  // Why Connect failed when the address was refused.
  static constexpr char kRefusedAddress[] = "the push address is not an rtmp:// address";
  // How long data may wait without progress before the stream says that it stalls: the
  // teacher learns that the class is not getting through long before kStallLimit drops
  // the connection, and a short freeze of the path or the server is shown as well.
  static constexpr std::chrono::seconds kStallNotice{2};
  // How long closing waits for the server to close its side once it has read
  // everything (it usually takes a few milliseconds).
  static constexpr std::chrono::seconds kCloseLimit{2};

  // Mode 0: plain publish; 1 adds the connect option record=on; 2 append=on.
  explicit RtmpStream(int mode = 0);
  ~RtmpStream();  // closes the connection
  RtmpStream(const RtmpStream&) = delete;
  RtmpStream& operator=(const RtmpStream&) = delete;

  // Bounds, in seconds, of the name lookup and of the TCP connect (each), of each read
  // while connecting and of each send (defaults: 3, 3, 3).
  void SetTimeouts(int connectSeconds, int readSeconds, int sendSeconds);

  // Connects and creates the publishing stream at `url` (rtmp://, see push_address.h),
  // then announces the 2 MB outgoing chunk size. False on any failure
  // (the stream stays unusable), at once when the address is refused or the stream was
  // interrupted.
  bool Connect(const std::string& url);

  // Sends one message (type 8 audio on chunk stream 5, others on 4) with a full header
  // at the absolute timestamp. While paused: nothing is sent and it counts as sent.
  bool SendPacket(const std::uint8_t* body,
                  std::size_t size,
                  std::uint8_t messageType,
                  std::uint32_t timestamp);

  // From any thread: a connect in progress ends at once (its socket is shut down from
  // here, which ends every wait on it), a send waiting for room in the socket gives up
  // at once, and for the rest of this stream's life no connect succeeds and no send
  // waits (its stage is stopping); what is not sent counts as done. A connected stream's
  // socket is left open, so that closing still delivers what was sent.
  void Interrupt();

  // Pauses or resumes the connection (librtmp's pause call) and sets the flag above.
  void Pause(bool pause);
  bool paused() const { return paused_.load(); }
  bool connected() const;
  // Called on the using thread, from inside SendPacket, when data has waited
  // kStallNotice without the path or the server taking any (true), and when it moves
  // again (false). Not called for a connection that is dropped meanwhile.
  void SetStallHandler(std::function<void(bool stalled)> handler) {
    stallHandler_ = std::move(handler);
  }
  // False when connecting again cannot help (the address was refused).
  bool retryable() const { return retryable_; }
  // Why the connection failed or was dropped ("could not connect", "the server has taken
  // no data for 8 s", ...); empty while nothing failed.
  const std::string& failure() const { return failure_; }

  // Ends the connection so that everything sent reaches the server, waiting at most
  // kCloseLimit: librtmp's goodbye goes out, this side is shut for sending (the server
  // reads all that came before the end), and what the server still says (its
  // acknowledgements) is read until it closes too. Closing a socket with unread data
  // resets the connection, and the server throws away what it had not read yet: the
  // last moments of the class.
  void Close();

 private:
  struct RtmpCloser {
    void operator()(RTMP* rtmp) const;
  };
  bool ConnectSocket();
  // A TCP connection to host:port that gives up after connectSeconds_ or when the stream
  // is interrupted; -1 on failure. The socket stays watched (below) until Connect ends.
  int ConnectTcp(const std::string& host, int port);
  // Keeps a second descriptor of the socket being connected, for Interrupt to shut it
  // down; false (nothing kept) once the stream is interrupted.
  bool WatchConnecting(int fd);
  void StopWatchingConnecting();
  bool SendControl(std::uint8_t type, std::uint32_t value);
  // The drain check (at most once a second): false, the connection dropped, once stalled.
  bool CheckDrain();
  enum class Room { kReady, kSkip, kDropped };
  Room WaitForRoom();
  // Reads what the server sent so far; its acknowledgements go to `acks`. False when
  // the connection was lost while reading.
  bool ReadServerMessages(std::vector<std::uint32_t>& acks);
  void Drop(const std::string& why);
  // Closes at once (a failed or dropped connection has nothing more to deliver).
  void Release();
  // Reads and drops what the server sends on `fd` until it closes, at most kCloseLimit.
  static void ReadUntilServerCloses(int fd);

  int mode_;
  int connectSeconds_ = 3;
  int readSeconds_ = 3;
  int sendSeconds_ = 3;
  std::unique_ptr<RTMP, RtmpCloser> rtmp_;
  std::string url_;  // librtmp keeps pointers into the URL it was set up with
  std::atomic<bool> paused_{false};
  std::atomic<bool> interrupted_{false};
  std::mutex connectingLock_;  // guards connectingFd_
  int connectingFd_ = -1;      // see WatchConnecting
  std::string failure_;
  bool retryable_ = true;
  std::function<void(bool)> stallHandler_;
  bool stalled_ = false;     // what the stall handler was told last
  bool watchDrain_ = false;  // connected on our own socket
  DrainRule drain_{kStallLimit};
  DrainRule::Clock::time_point nextCheck_{};
};
