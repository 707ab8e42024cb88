// RtmpFilter: the publishing stage. It receives H.264 frames with their SPS/PPS and AAC
// frames under the name "rtmp" (any thread, in every state), orders what arrives in
// the first two seconds by timestamp, and on its own worker thread connects, sends the
// metadata, waits for SPS and PPS, sends the AVC and AAC sequence headers and then the
// frames. A failed send of a header or frame raises "OnRtmpSendFailed" (on the worker),
// except while the stage is stopping: what an interrupted connection fails to send
// then is not a network failure. Start/Stop/Pause and SetUrl on the controlling
// thread; Stop returns within a few seconds whatever the network does (every network
// wait is bounded, and a connect in progress is broken off).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "base/event_handler_list.h"
#include "media/publish/flv_tags.h"
#include "media/publish/rtmp_filter_event.h"
#include "media/publish/rtmp_stream.h"
#include "media/stage/capture_settings.h"
#include "media/stage/media_clock.h"
#include "media/stage/media_log.h"
#include "media/stage/queued_stage.h"

// What a stage's connection does; RtmpStream in the program, a recorder in tests.
class IRtmpConnection {
 public:
  virtual ~IRtmpConnection() = default;
  virtual bool Connect(const std::string& url) = 0;
  virtual bool SendPacket(const std::uint8_t* body,
                          std::size_t size,
                          std::uint8_t messageType,
                          std::uint32_t timestamp) = 0;
  virtual void Pause(bool pause) = 0;
  // From any thread: the stage is stopping; a connect in progress or a send that waits
  // for the network gives up, and a later connect fails at once.
  virtual void Interrupt() {}
  // Why the connection failed, for messages; empty when it does not know.
  virtual std::string failure() const { return {}; }
};

class RtmpFilter : public QueuedStage, public EventHandlerList<IRtmpFilterEvent> {
 public:
  using ConnectionFactory = std::function<std::unique_ptr<IRtmpConnection>()>;
  // Microseconds of a monotonic clock: the counter behind the slow-send log lines.
  using CounterSource = std::function<std::uint64_t()>;

  // Defaults: librtmp connections, the system tick count, a microsecond counter.
  explicit RtmpFilter(ConnectionFactory connections = {},
                      MediaClock::TickSource ticks = &SystemTickCount,
                      CounterSource counter = {});
  ~RtmpFilter() override;

  void Init(const std::string& url, const VideoSettings& video, const AudioSettings& audio);
  void SetUrl(const std::string& url);
  void SetLogger(LogHook logger);

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // Empties what is pending, then starts the worker (which connects).
  void Start() override;
  // Interrupts a connect in progress or a send that waits for the network, then stops
  // as every stage does.
  void Stop() override;

  struct Stats {
    std::uint32_t framesSent = 0;  // video and audio frames handed to the connection
    std::uint64_t bytesSent = 0;   // their message bodies
    std::uint32_t keyFramesSent = 0;
    std::uint64_t sendMicros = 0;  // time spent in those sends
    std::uint32_t failures = 0;    // failed sends of headers and frames
    std::string failure;           // why the first of them failed, when the connection knew
  };
  Stats stats() const;

 protected:
  void ProcessBatch(std::vector<DataBufferRef>& batch) override;
  // Frames are kept in every state (the pending list); the worker is only woken while
  // it runs.
  bool QueuesIn(State state) const override { return state != kStopped; }
  Decision Decide(Wakeup wakeup, State state) const override;
  void OnStop() override;
  void OnPauseChanged(bool paused) override;
  void DispatchEvent(const std::string& event,
                     const std::string& handlerName,
                     IRtmpFilterEvent* handler,
                     std::intptr_t a,
                     std::intptr_t b) override;

 private:
  void EnsureConnection();
  void InsertLocked(DataBufferRef buffer);
  bool SendHeaders();
  void SendFrame(const DataBuffer& buffer);
  void Send(const FlvBody& body,
            std::uint8_t type,
            std::uint32_t timestamp,
            bool isFrame,
            bool keyFrame);
  void LogEvery2s(std::uint32_t& lastTick, const std::string& line);

  ConnectionFactory connections_;
  MediaClock::TickSource ticks_;
  CounterSource counter_;
  LogHook logger_;

  mutable std::mutex lock_;  // guards the fields up to the blank line
  std::string url_;
  VideoSettings video_;
  AudioSettings audio_;
  DataBufferRef sps_;
  DataBufferRef pps_;
  Stats stats_;
  std::list<DataBufferRef> pending_;  // frames waiting to be sent, in sending order
  bool sorting_ = true;               // once cleared, stays cleared for the life of the stage
  std::uint32_t firstBufferTick_ = 0;
  IRtmpConnection* liveConnection_ = nullptr;  // the worker's connection, for Stop
  bool stopping_ = false;                      // from Stop until the next Start

  // Worker-owned.
  std::unique_ptr<IRtmpConnection> connection_;
  bool headersSent_ = false;
  std::uint32_t lastSizeLogTick_ = 0;
  std::uint32_t lastBeforeSendLogTick_ = 0;
  bool appliedPause_ = false;
  FlvBody videoScratch_;
  FlvBody audioScratch_;
  FlvBody headerScratch_;
};

// The librtmp connection (RtmpStream, mode 0) behind IRtmpConnection.
std::unique_ptr<IRtmpConnection> MakeLibrtmpConnection();
