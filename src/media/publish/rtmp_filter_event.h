// IRtmpFilterEvent: what the RTMP stage reports to its listeners; handlers run on the
// stage's sending thread. DefaultRtmpFilterEvent does nothing; listeners derive from
// it and override what they use.
#pragma once

class RtmpFilter;

class IRtmpFilterEvent {
 public:
  virtual ~IRtmpFilterEvent() = default;
  // A sequence header or a frame could not be sent (connection lost or never made).
  virtual void OnRtmpSendFailed(RtmpFilter* filter) = 0;
};

class DefaultRtmpFilterEvent : public IRtmpFilterEvent {
 public:
  void OnRtmpSendFailed(RtmpFilter*) override {}
};
