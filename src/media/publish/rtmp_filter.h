// RtmpFilter: the publishing stage. It receives H.264 frames with their SPS/PPS and AAC
// frames under the name "rtmp" (any thread, in every state), orders what arrives in
// the first two seconds by timestamp, and on its own worker thread connects, sends the
// metadata, waits for SPS and PPS, sends the AVC and AAC sequence headers and then the
// frames. A failed send of a header or frame raises "OnRtmpSendFailed" (on the worker),
// except while the stage is stopping: what an interrupted connection fails to send
// then is not a network failure. Start/Stop/Pause, SetUrl and SetReconnectPolicy on the
// controlling thread; Stop returns within a few seconds whatever the network does
// (every network wait is bounded, and a connect in progress is broken off).
//
// With a reconnect window (off unless set), a lost connection does not end the stream
// at once: the stage connects again to the same address, pausing longer each time,
// until the window has passed, and only then raises "OnRtmpSendFailed". Meanwhile the
// frames wait in a backlog of a few seconds, which starts at a key frame and drops
// whole groups of pictures from its oldest end (and the audio before them), so memory
// stays flat however long the outage. A new connection gets the metadata and the
// sequence headers again, then the backlog from its key frame; timestamps go on from
// the class's clock. The teacher is told through "OnRtmpOutageBegan" and
// "OnRtmpOutageEnded", which also cover data that has stopped draining for a few
// seconds without the connection being dropped (yet).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
  // After a failed Connect: whether connecting again may help (not for a refused
  // address).
  virtual bool retryable() const { return true; }
  // Called on the sending thread, from inside SendPacket, when data has stopped draining
  // for a few seconds (true) and when it drains again (false).
  virtual void SetStallHandler(std::function<void(bool stalled)>) {}
};

class RtmpFilter : public QueuedStage, public EventHandlerList<IRtmpFilterEvent> {
 public:
  using ConnectionFactory = std::function<std::unique_ptr<IRtmpConnection>()>;
  // Microseconds of a monotonic clock: the counter behind the slow-send log lines.
  using CounterSource = std::function<std::uint64_t()>;

  struct ReconnectPolicy {
    // How long after a connection was lost the stage keeps trying; 0: the first failed
    // send is reported, as without reconnection.
    std::chrono::milliseconds window{0};
    // The pause before the first attempt, doubled after each failed one up to the
    // longest.
    std::chrono::milliseconds firstPause{500};
    std::chrono::milliseconds longestPause{4000};
    // The media time the backlog holds at most while disconnected (whole groups of
    // pictures; one group alone may be longer, up to twice this).
    std::chrono::milliseconds backlog{4000};
  };

  // Defaults: librtmp connections, the system tick count, a microsecond counter.
  explicit RtmpFilter(ConnectionFactory connections = {},
                      MediaClock::TickSource ticks = &SystemTickCount,
                      CounterSource counter = {});
  ~RtmpFilter() override;

  void Init(const std::string& url, const VideoSettings& video, const AudioSettings& audio);
  void SetUrl(const std::string& url);
  void SetLogger(LogHook logger);
  // Before Start.
  void SetReconnectPolicy(const ReconnectPolicy& policy);
  // What asks the H.264 stage for a key frame at once (called on the sending thread or
  // on a producer's thread, never under the stage's lock); empty: nothing is asked.
  void SetKeyFrameRequest(std::function<void()> request);

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // Empties what is pending, then starts the worker (which connects).
  void Start() override;
  // Interrupts a connect in progress, a pause between attempts or a send that waits
  // for the network, then stops as every stage does.
  void Stop() override;

  struct Stats {
    std::uint32_t framesSent = 0;  // video and audio frames handed to the connection
    std::uint64_t bytesSent = 0;   // their message bodies
    std::uint32_t keyFramesSent = 0;
    std::uint64_t sendMicros = 0;     // time spent in those sends
    std::uint32_t failures = 0;       // reported failed sends of headers and frames
    std::string failure;              // why the first of them failed, when the connection knew
    std::uint32_t outages = 0;        // outages begun (reconnect window only)
    std::uint32_t reconnects = 0;     // of them, ended by a new connection
    std::string outage;               // why the latest outage began
    std::uint32_t framesDropped = 0;  // video and audio frames dropped from the backlog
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

 private:
  enum class Sent { kDone, kWaiting, kLost };

  // Worker: makes the connection and sends the metadata; false when there is none to
  // send on (the stage stops, or gave up reconnecting).
  bool EnsureConnection();
  // Worker: a new connection object, registered for Stop.
  void NewConnection();
  // Worker: the connection is lost (or never came); with a window, connect again until
  // one carries the stream (true) or the window has passed (reported) or the stage
  // stops (false).
  bool Reconnect(const std::string& why);
  bool SendMetadata(std::uint32_t timestamp);
  // Stamped where each stream stopped (0 on a first connection), so neither goes back.
  // kWaiting without SPS and PPS yet.
  Sent SendHeaders(std::uint32_t videoTimestamp, std::uint32_t audioTimestamp);
  // Sends what is pending; kLost (the rest put back in front of the list) when a send
  // failed and the stage may reconnect.
  Sent SendPending();
  bool SendFrame(const DataBuffer& buffer);
  bool Send(const FlvBody& body,
            std::uint8_t type,
            std::uint32_t timestamp,
            bool isFrame,
            bool keyFrame);
  // Counts and raises a failed send unless the stage is stopping.
  void ReportFailure();
  bool Reconnecting() const { return policy_.window.count() > 0; }
  // Worker: an outage noticed (a stall or a lost connection), and its end.
  void BeginOutage(const std::string& why);
  void EndOutage();
  void OnStall(bool stalled);
  // Until `wait` has passed (false) or the stage stops (true).
  bool WaitForStop(std::chrono::milliseconds wait);
  void AskForKeyFrameIfNeeded();
  void LogEvery2s(std::uint32_t& lastTick, const std::string& line);

  // The pending list (called with lock_ held).
  void InsertLocked(DataBufferRef buffer);
  // Drops what lies before `key` (a video key frame in the list), but not audio stamped
  // at or after it.
  void DropBeforeLocked(std::list<DataBufferRef>::iterator key);
  // The list starts at its first key frame; without one it is emptied and video waits
  // for the next key frame, which is asked for.
  void StartAtKeyFrameLocked();
  // A new connection resumes at the key frame `key`: it goes first, and the sound goes
  // on from audioFrom_ (see audioLead_).
  void ResumeAtLocked(std::list<DataBufferRef>::iterator key);
  // While disconnected: at most the policy's backlog of media time.
  void TrimBacklogLocked();

  ConnectionFactory connections_;
  MediaClock::TickSource ticks_;
  CounterSource counter_;
  LogHook logger_;
  ReconnectPolicy policy_;
  std::function<void()> keyFrameRequest_;

  mutable std::mutex lock_;  // guards the fields up to the blank line
  std::condition_variable stopSignal_;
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
  bool disconnected_ = false;                  // the worker reconnects: the list is the backlog
  bool needKeyFrame_ = false;                  // video (and audio) wait for a key frame
  bool askKeyFrame_ = false;                   // a key frame is to be asked for, outside the lock
  // Resuming on a new connection: how far the sound was ahead of the pictures when the
  // old connection was lost, whether the key frame the new one starts at is still to
  // come, and the sound's time from which it goes on (that key frame's plus the lead).
  // Resumed so, the sound skips as much as the pictures, so a recorder that closes the
  // gap with one offset for both (as an appending nginx-rtmp does) keeps each stream's
  // times rising.
  std::uint32_t audioLead_ = 0;
  bool resumeKeyAwaited_ = false;
  std::uint32_t audioFrom_ = 0;

  // Worker-owned.
  std::unique_ptr<IRtmpConnection> connection_;
  bool headersSent_ = false;
  bool gaveUp_ = false;  // the window passed without a connection: failures as without one
  bool inOutage_ = false;
  bool outageIsStall_ = false;  // the outage is a stall of a connection still there
  std::chrono::steady_clock::time_point outageBegan_{};
  // Of the last frames sent: where a new connection resumes each stream.
  std::uint32_t lastVideoTimestamp_ = 0;
  std::uint32_t lastAudioTimestamp_ = 0;
  std::uint32_t lastSizeLogTick_ = 0;
  std::uint32_t lastBeforeSendLogTick_ = 0;
  bool appliedPause_ = false;
  FlvBody videoScratch_;
  FlvBody audioScratch_;
  FlvBody headerScratch_;
};

// The librtmp connection (RtmpStream, mode 0) behind IRtmpConnection.
std::unique_ptr<IRtmpConnection> MakeLibrtmpConnection();
