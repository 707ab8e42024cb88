// RtmpStream: one publishing connection to an RTMP server through librtmp. Every wait
// is bounded (connect, handshake, each send), so the thread that uses it can always
// be joined within a few seconds whatever the network does. Used by one thread (the
// RTMP stage's worker); SetPaused may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct RTMP;

class RtmpStream {
 public:
  // Mode 0: plain publish; 1 adds the connect option record=on; 2 append=on.
  explicit RtmpStream(int mode = 0);
  ~RtmpStream();  // closes the connection
  RtmpStream(const RtmpStream&) = delete;
  RtmpStream& operator=(const RtmpStream&) = delete;

  // Bounds, in seconds, of the TCP connect, of each read while connecting and of each
  // send (defaults: 3, 3, 3).
  void SetTimeouts(int connectSeconds, int readSeconds, int sendSeconds);

  // Connects and creates the publishing stream at `url` (an rtmp, rtmps, rtmpt, ...
  // address without white space: librtmp would read words after it as options), then
  // announces the 2 MB outgoing chunk size. False on any failure (the stream stays
  // unusable).
  bool Connect(const std::string& url);

  // Sends one message (type 8 audio on chunk stream 5, others on 4) with a full header
  // at the absolute timestamp. While paused: nothing is sent and it counts as sent.
  bool SendPacket(const std::uint8_t* body,
                  std::size_t size,
                  std::uint8_t messageType,
                  std::uint32_t timestamp);

  // Pauses or resumes the connection (librtmp's pause call) and sets the flag above.
  void Pause(bool pause);
  bool paused() const { return paused_.load(); }
  bool connected() const;

  void Close();

 private:
  struct RtmpCloser {
    void operator()(RTMP* rtmp) const;
  };
  bool ConnectSocket();
  bool SendChunkSize(std::uint32_t size);

  int mode_;
  int connectSeconds_ = 3;
  int readSeconds_ = 3;
  int sendSeconds_ = 3;
  std::unique_ptr<RTMP, RtmpCloser> rtmp_;
  std::string url_;  // librtmp keeps pointers into the URL it was set up with
  std::atomic<bool> paused_{false};
};
