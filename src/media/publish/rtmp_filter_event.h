// IRtmpFilterEvent: what the RTMP stage reports to its listeners; handlers run on the
// stage's sending thread. DefaultRtmpFilterEvent does nothing; listeners derive from
// it and override what they use.
#pragma once

#include <cstdint>

class RtmpFilter;

class IRtmpFilterEvent {
 public:
  virtual ~IRtmpFilterEvent() = default;
  // A sequence header or a frame could not be sent (connection lost or never made), and
  // with a reconnect window, the window ended without a new connection.
  virtual void OnRtmpSendFailed(RtmpFilter* filter) = 0;
  // Only with a reconnect window: the stream stopped getting through (a send failed and
  // the stage reconnects, or data has not drained for a few seconds).
  virtual void OnRtmpOutageBegan(RtmpFilter* filter) = 0;
  // It gets through again (reconnected, or drained again), `milliseconds` after the
  // outage was noticed. An outage the stage gives up on ends in OnRtmpSendFailed.
  virtual void OnRtmpOutageEnded(RtmpFilter* filter, std::uint32_t milliseconds) = 0;
};

class DefaultRtmpFilterEvent : public IRtmpFilterEvent {
 public:
  void OnRtmpSendFailed(RtmpFilter*) override {}
  void OnRtmpOutageBegan(RtmpFilter*) override {}
  void OnRtmpOutageEnded(RtmpFilter*, std::uint32_t) override {}
};
