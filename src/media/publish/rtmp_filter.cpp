#include "media/publish/rtmp_filter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/debug_log.h"
#include "platform/thread_name.h"

namespace {

class LibrtmpConnection : public IRtmpConnection {
 public:
  bool Connect(const std::string& url) override { return stream_.Connect(url); }
  bool SendPacket(const std::uint8_t* body,
                  std::size_t size,
                  std::uint8_t messageType,
                  std::uint32_t timestamp) override {
    return stream_.SendPacket(body, size, messageType, timestamp);
  }
  void Pause(bool pause) override { stream_.Pause(pause); }
  void Interrupt() override { stream_.Interrupt(); }
  std::string failure() const override { return stream_.failure(); }
  bool retryable() const override { return stream_.retryable(); }
  void SetStallHandler(std::function<void(bool)> handler) override {
    stream_.SetStallHandler(std::move(handler));
  }

 private:
  RtmpStream stream_{0};
};

std::uint64_t MicrosecondCounter() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Above-normal priority for the sending thread; an unprivileged process may not raise
// it, and then the thread carries on at normal priority.
void RaiseSendingPriority() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -2);
}

bool IsKeyFrame(const DataBufferRef& buffer) {
  return buffer->type == DataType_Video && buffer->keyFrame != 0;
}

bool IsFrame(const DataBufferRef& buffer) {
  return buffer->type == DataType_Video || buffer->type == DataType_Audio;
}

}  // namespace

std::unique_ptr<IRtmpConnection> MakeLibrtmpConnection() {
  return std::make_unique<LibrtmpConnection>();
}

RtmpFilter::RtmpFilter(ConnectionFactory connections,
                       MediaClock::TickSource ticks,
                       CounterSource counter)
    : QueuedStage("rtmp"),
      connections_(connections ? std::move(connections)
                               : ConnectionFactory(&MakeLibrtmpConnection)),
      ticks_(std::move(ticks)),
      counter_(counter ? std::move(counter) : CounterSource(&MicrosecondCounter)) {}

RtmpFilter::~RtmpFilter() {
  Stop();
}

void RtmpFilter::Init(const std::string& url,
                      const VideoSettings& video,
                      const AudioSettings& audio) {
  std::lock_guard guard(lock_);
  url_ = url;
  video_ = video;
  audio_ = audio;
}

void RtmpFilter::SetUrl(const std::string& url) {
  std::lock_guard guard(lock_);
  url_ = url;
}

void RtmpFilter::SetLogger(LogHook logger) {
  logger_ = std::move(logger);
}

void RtmpFilter::SetReconnectPolicy(const ReconnectPolicy& policy) {
  policy_ = policy;
}

void RtmpFilter::SetKeyFrameRequest(std::function<void()> request) {
  keyFrameRequest_ = std::move(request);
}

RtmpFilter::Stats RtmpFilter::stats() const {
  std::lock_guard guard(lock_);
  return stats_;
}

void RtmpFilter::OnNewSource(const std::string& name, DataBufferRef buffer) {
  if (!buffer)
    return;
  std::size_t pendingCount = 0;
  {
    std::lock_guard guard(lock_);
    if (buffer->type == DataType_Sps)
      sps_ = buffer;
    else if (buffer->type == DataType_Pps)
      pps_ = buffer;
    else
      InsertLocked(buffer);
    pendingCount = pending_.size();
  }
  AskForKeyFrameIfNeeded();
  platform::DebugLog(
      "media/publish",
      "RtmpFilter::OnNewSource listBufferCount=%zu,newBufferType=%u,timestamp=%u,length=%u",
      pendingCount, buffer->type, buffer->timestamp, buffer->length);
  // The stage's own queue only wakes the worker: what is sent comes from the ordered
  // pending list above. Parameter sets wake it as well, so frames held back for them go
  // out as soon as both are there. One entry waiting wakes it (the entries are dropped
  // unread); more would hold every frame of an outage a second time.
  if (QueuedCount() == 0)
    QueuedStage::OnNewSource(name, nullptr);
}

void RtmpFilter::Start() {
  {
    // Whatever arrived while the stage was stopped is not sent.
    std::lock_guard guard(lock_);
    pending_.clear();
    stopping_ = false;
    disconnected_ = false;
    needKeyFrame_ = false;
    resumeKeyAwaited_ = false;
    audioFrom_ = 0;
  }
  QueuedStage::Start();
}

void RtmpFilter::Stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    if (liveConnection_)
      liveConnection_->Interrupt();
  }
  stopSignal_.notify_all();
  QueuedStage::Stop();
}

QueuedStage::Decision RtmpFilter::Decide(Wakeup wakeup, State state) const {
  // Only the wake event looks at the state; data is taken (and, while the connection is
  // paused, consumed without being sent) in every state.
  if (wakeup == Wakeup::kWake)
    return QueuedStage::Decide(wakeup, state);
  return Decision::kProcess;
}

void RtmpFilter::OnPauseChanged(bool) {
  SignalWake();
}

void RtmpFilter::OnStop() {
  {
    std::lock_guard guard(lock_);
    liveConnection_ = nullptr;
  }
  connection_.reset();
  headersSent_ = false;
  appliedPause_ = false;
  gaveUp_ = false;
  inOutage_ = false;
  outageIsStall_ = false;
  lastVideoTimestamp_ = 0;
  lastAudioTimestamp_ = 0;
  std::lock_guard guard(lock_);
  sps_.reset();
  pps_.reset();
  disconnected_ = false;
  needKeyFrame_ = false;
  askKeyFrame_ = false;
  audioLead_ = 0;
  resumeKeyAwaited_ = false;
  audioFrom_ = 0;
}

void RtmpFilter::NewConnection() {
  {
    std::lock_guard guard(lock_);
    liveConnection_ = nullptr;
  }
  connection_.reset();  // a lost connection closes at once
  connection_ = connections_();
  connection_->SetStallHandler([this](bool stalled) { OnStall(stalled); });
  appliedPause_ = false;
  std::lock_guard guard(lock_);
  liveConnection_ = connection_.get();
  // A stop that came before the connection existed: it must not connect either.
  if (stopping_)
    connection_->Interrupt();
}

bool RtmpFilter::EnsureConnection() {
  if (connection_)
    return true;
  NewConnection();
  std::string url;
  {
    std::lock_guard guard(lock_);
    url = url_;
  }
  const bool connected = connection_->Connect(url);
  if (!connected)
    platform::DebugLog("media/publish", "RtmpFilter: could not connect");
  RaiseSendingPriority();
  // A refused address is not tried again: the run goes on as without a window.
  if (Reconnecting() && !connected && !connection_->retryable())
    gaveUp_ = true;
  if (Reconnecting() && !gaveUp_) {
    // The class starting during an outage has the same window as one met later.
    if (!connected || !SendMetadata(0))
      return Reconnect(connection_->failure());
    return true;
  }
  // A failed connection is not reported by itself: it shows up as failing sends. The
  // result of the metadata send is ignored.
  SendMetadata(0);
  return true;
}

bool RtmpFilter::SendMetadata(std::uint32_t timestamp) {
  std::uint32_t width, height;
  {
    std::lock_guard guard(lock_);
    width = video_.preferredWidth;
    height = video_.preferredHeight;
  }
  BuildMetadata(width, height, headerScratch_);
  return Send(headerScratch_, kRtmpTypeData, timestamp, false, false);
}

void RtmpFilter::InsertLocked(DataBufferRef buffer) {
  if (needKeyFrame_) {
    // The backlog had to go: nothing can be decoded, nor should sound play, before the
    // next key frame.
    if (!IsKeyFrame(buffer)) {
      if (IsFrame(buffer))
        ++stats_.framesDropped;
      return;
    }
    needKeyFrame_ = false;
    if (resumeKeyAwaited_) {
      resumeKeyAwaited_ = false;
      audioFrom_ = buffer->timestamp + audioLead_;
    }
  }
  if (buffer->type == DataType_Audio && buffer->timestamp < audioFrom_) {
    ++stats_.framesDropped;
    return;
  }
  if (sorting_) {
    std::uint32_t now = ticks_();
    if (firstBufferTick_ == 0)
      firstBufferTick_ = now == 0 ? 1 : now;
    else if (now - firstBufferTick_ > 1999)
      sorting_ = false;  // this buffer still goes in sorted
    auto at = pending_.begin();
    while (at != pending_.end() && (*at)->timestamp < buffer->timestamp)
      ++at;
    pending_.insert(at, std::move(buffer));
  } else {
    pending_.push_back(std::move(buffer));
  }
  if (disconnected_)
    TrimBacklogLocked();
}

void RtmpFilter::DropBeforeLocked(std::list<DataBufferRef>::iterator key) {
  const std::uint32_t keyTimestamp = (*key)->timestamp;
  for (auto at = pending_.begin(); at != key;) {
    // Sound often arrives before the picture of its moment: it stays.
    if ((*at)->type == DataType_Audio && (*at)->timestamp >= keyTimestamp) {
      ++at;
      continue;
    }
    if (IsFrame(*at))
      ++stats_.framesDropped;
    at = pending_.erase(at);
  }
}

void RtmpFilter::StartAtKeyFrameLocked() {
  auto key = std::find_if(pending_.begin(), pending_.end(), IsKeyFrame);
  if (key != pending_.end()) {
    DropBeforeLocked(key);
    return;
  }
  stats_.framesDropped +=
      static_cast<std::uint32_t>(std::count_if(pending_.begin(), pending_.end(), IsFrame));
  pending_.clear();
  needKeyFrame_ = true;
  askKeyFrame_ = true;
}

void RtmpFilter::ResumeAtLocked(std::list<DataBufferRef>::iterator key) {
  audioFrom_ = (*key)->timestamp + audioLead_;
  // Before the key frame lies only sound at or after it (DropBeforeLocked): the key
  // frame goes first, and the sound before audioFrom_ goes.
  pending_.splice(pending_.begin(), pending_, key);
  for (auto at = pending_.begin(); at != pending_.end();) {
    if ((*at)->type == DataType_Audio && (*at)->timestamp < audioFrom_) {
      ++stats_.framesDropped;
      at = pending_.erase(at);
    } else {
      ++at;
    }
  }
}

void RtmpFilter::TrimBacklogLocked() {
  const auto limit = static_cast<std::uint32_t>(policy_.backlog.count());
  for (;;) {
    auto first = std::find_if(pending_.begin(), pending_.end(), IsKeyFrame);
    if (first == pending_.end())
      return;
    const std::uint32_t newest = pending_.back()->timestamp;
    const std::uint32_t start = (*first)->timestamp;
    if (newest <= start || newest - start <= limit)
      return;
    // The oldest whole group of pictures goes once a newer one has begun.
    auto next = std::find_if(std::next(first), pending_.end(), IsKeyFrame);
    if (next != pending_.end()) {
      DropBeforeLocked(next);
      continue;
    }
    // One group alone, far too long (an encoder that gives no key frames): it goes
    // whole, and the next key frame is asked for.
    if (newest - start > 2 * limit) {
      stats_.framesDropped +=
          static_cast<std::uint32_t>(std::count_if(pending_.begin(), pending_.end(), IsFrame));
      pending_.clear();
      needKeyFrame_ = true;
      askKeyFrame_ = true;
    }
    return;
  }
}

void RtmpFilter::AskForKeyFrameIfNeeded() {
  bool ask = false;
  {
    std::lock_guard guard(lock_);
    ask = std::exchange(askKeyFrame_, false);
  }
  if (ask && keyFrameRequest_)
    keyFrameRequest_();
}

RtmpFilter::Sent RtmpFilter::SendHeaders(std::uint32_t videoTimestamp,
                                         std::uint32_t audioTimestamp) {
  DataBufferRef sps, pps;
  std::uint32_t sampleRate, channels;
  {
    std::lock_guard guard(lock_);
    sps = sps_;
    pps = pps_;
    sampleRate = audio_.sampleRate;
    channels = audio_.channels;
  }
  if (!sps || !pps)
    return Sent::kWaiting;
  if (!BuildAvcSequenceHeader(sps->data(), sps->length, pps->data(), pps->length, headerScratch_))
    return Sent::kWaiting;
  const bool mayReconnect = Reconnecting() && !gaveUp_;
  if (!Send(headerScratch_, kRtmpTypeVideo, videoTimestamp, false, false)) {
    if (mayReconnect)
      return Sent::kLost;
    ReportFailure();
  }
  BuildAacSequenceHeader(sampleRate, channels, headerScratch_);
  if (!Send(headerScratch_, kRtmpTypeAudio, audioTimestamp, false, false)) {
    if (mayReconnect)
      return Sent::kLost;
    ReportFailure();
  }
  headersSent_ = true;
  return Sent::kDone;
}

void RtmpFilter::LogEvery2s(std::uint32_t& lastTick, const std::string& line) {
  std::uint32_t now = ticks_();
  if (now - lastTick <= 2000)
    return;
  lastTick = now;
  if (logger_)
    logger_(line);
}

void RtmpFilter::ProcessBatch(std::vector<DataBufferRef>& batch) {
  batch.clear();
  if (!EnsureConnection())
    return;
  for (;;) {
    bool pause = state() == kPaused;
    if (pause != appliedPause_) {
      connection_->Pause(pause);
      appliedPause_ = pause;
    }
    Sent sent = headersSent_ ? Sent::kDone : SendHeaders(lastVideoTimestamp_, lastAudioTimestamp_);
    if (sent == Sent::kWaiting)
      return;  // frames wait for SPS and PPS
    if (sent == Sent::kDone)
      sent = SendPending();
    if (sent == Sent::kDone)
      return;
    // Lost: what waited goes out on the new connection, if one comes.
    if (!Reconnect(connection_->failure()))
      return;
  }
}

RtmpFilter::Sent RtmpFilter::SendPending() {
  std::list<DataBufferRef> taken;
  {
    std::lock_guard guard(lock_);
    taken.swap(pending_);
  }
  LogEvery2s(lastSizeLogTick_, "rtmpsize-" + std::to_string(taken.size()));
  std::size_t left = taken.size();
  for (auto at = taken.begin(); at != taken.end(); ++at) {
    if (state() == kStopped)
      return Sent::kDone;
    LogEvery2s(lastBeforeSendLogTick_, "rtmpsize-before-send-" + std::to_string(left--));
    if (!IsFrame(*at) || SendFrame(**at)) {
      at->reset();  // sent, or a type that is dropped
      continue;
    }
    if (!Reconnecting() || gaveUp_) {
      ReportFailure();
      at->reset();
      continue;
    }
    // What was not sent waits for a new connection, before what came meanwhile.
    std::lock_guard guard(lock_);
    pending_.splice(pending_.begin(), taken, at, taken.end());
    return Sent::kLost;
  }
  return Sent::kDone;
}

bool RtmpFilter::SendFrame(const DataBuffer& buffer) {
  bool video = buffer.type == DataType_Video;
  FlvBody& body = video ? videoScratch_ : audioScratch_;
  if (video)
    BuildVideoFrame(buffer.data(), buffer.length, buffer.keyFrame != 0, body);
  else
    BuildAudioFrame(buffer.data(), buffer.length, body);
  if (!Send(body, video ? kRtmpTypeVideo : kRtmpTypeAudio, buffer.timestamp, true,
            video && buffer.keyFrame))
    return false;
  (video ? lastVideoTimestamp_ : lastAudioTimestamp_) = buffer.timestamp;
  return true;
}

bool RtmpFilter::Send(const FlvBody& body,
                      std::uint8_t type,
                      std::uint32_t timestamp,
                      bool isFrame,
                      bool keyFrame) {
  std::uint64_t before = counter_();
  bool sent = connection_->SendPacket(body.data(), body.size(), type, timestamp);
  std::uint64_t spent = counter_() - before;
  if (isFrame && spent > 1000 && logger_)
    logger_((type == kRtmpTypeVideo ? "vedio-time-" : "audio-time-") + std::to_string(spent));
  if (sent && isFrame) {
    std::lock_guard guard(lock_);
    ++stats_.framesSent;
    stats_.bytesSent += body.size();
    stats_.sendMicros += spent;
    if (keyFrame)
      ++stats_.keyFramesSent;
  }
  return sent;
}

void RtmpFilter::ReportFailure() {
  {
    std::lock_guard guard(lock_);
    // A send that failed because the stage is stopping (the connection was interrupted)
    // is no failure of the network.
    if (stopping_)
      return;
    if (stats_.failures++ == 0)
      stats_.failure = connection_ ? connection_->failure() : std::string();
  }
  Notify(&IRtmpFilterEvent::OnRtmpSendFailed, this);
}

bool RtmpFilter::WaitForStop(std::chrono::milliseconds wait) {
  std::unique_lock guard(lock_);
  return stopSignal_.wait_for(guard, wait, [this] { return stopping_; });
}

void RtmpFilter::BeginOutage(const std::string& why) {
  if (inOutage_)
    return;
  {
    std::lock_guard guard(lock_);
    if (stopping_)
      return;
    ++stats_.outages;
    stats_.outage = why;
  }
  inOutage_ = true;
  outageBegan_ = std::chrono::steady_clock::now();
  platform::DebugLog("media/publish", "RtmpFilter: the stream stopped getting through (%s)",
                     why.c_str());
  Notify(&IRtmpFilterEvent::OnRtmpOutageBegan, this);
}

void RtmpFilter::EndOutage() {
  if (!inOutage_)
    return;
  inOutage_ = false;
  outageIsStall_ = false;
  const auto lasted = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - outageBegan_);
  platform::DebugLog("media/publish", "RtmpFilter: the stream is back after %lld ms",
                     static_cast<long long>(lasted.count()));
  Notify(&IRtmpFilterEvent::OnRtmpOutageEnded, this, static_cast<std::uint32_t>(lasted.count()));
}

void RtmpFilter::OnStall(bool stalled) {
  if (!Reconnecting() || gaveUp_)
    return;
  if (stalled && !inOutage_) {
    BeginOutage("the stream has not drained for " +
                std::to_string(RtmpStream::kStallNotice.count()) + " s");
    outageIsStall_ = inOutage_;
  } else if (!stalled && inOutage_ && outageIsStall_) {
    EndOutage();
  }
}

bool RtmpFilter::Reconnect(const std::string& why) {
  BeginOutage(why.empty() ? "the connection was lost" : why);
  outageIsStall_ = false;
  {
    // The rest of the group being sent cannot be decoded on a new connection.
    std::lock_guard guard(lock_);
    disconnected_ = true;
    StartAtKeyFrameLocked();
    TrimBacklogLocked();
  }
  AskForKeyFrameIfNeeded();
  platform::DebugLog("media/publish", "RtmpFilter: reconnecting for up to %lld ms",
                     static_cast<long long>(policy_.window.count()));
  const auto deadline = std::chrono::steady_clock::now() + policy_.window;
  std::chrono::milliseconds pause = policy_.firstPause;
  for (;;) {
    // Rounded up: the last attempt comes at the end of the window, not in a burst just
    // before it.
    const auto left = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
    if (WaitForStop(std::min(pause, left)))
      return false;
    NewConnection();
    std::string url;
    {
      std::lock_guard guard(lock_);
      url = url_;
    }
    bool carried = connection_->Connect(url);
    if (carried) {
      // Metadata and sequence headers again, stamped where the streams stopped.
      headersSent_ = false;
      carried = SendMetadata(lastVideoTimestamp_) &&
                SendHeaders(lastVideoTimestamp_, lastAudioTimestamp_) != Sent::kLost;
    }
    if (carried) {
      {
        std::lock_guard guard(lock_);
        disconnected_ = false;
        // At most a second: a longer lead is no lead but pictures that had stopped.
        audioLead_ = lastAudioTimestamp_ > lastVideoTimestamp_
                         ? std::min<std::uint32_t>(lastAudioTimestamp_ - lastVideoTimestamp_, 1000)
                         : 0;
        StartAtKeyFrameLocked();
        auto key = std::find_if(pending_.begin(), pending_.end(), IsKeyFrame);
        if (key != pending_.end())
          ResumeAtLocked(key);
        else
          resumeKeyAwaited_ = true;
        ++stats_.reconnects;
      }
      AskForKeyFrameIfNeeded();
      EndOutage();
      return true;
    }
    {
      std::lock_guard guard(lock_);
      if (stopping_)
        return false;
    }
    if (!connection_->retryable() || std::chrono::steady_clock::now() >= deadline)
      break;
    pause = std::min(pause * 2, policy_.longestPause);
  }
  // The window has passed without a connection: the failure, as without a window.
  platform::DebugLog("media/publish", "RtmpFilter: no connection within the window");
  gaveUp_ = true;
  inOutage_ = false;
  outageIsStall_ = false;
  {
    std::lock_guard guard(lock_);
    disconnected_ = false;
  }
  ReportFailure();
  return false;
}
