#include "media/publish/rtmp_filter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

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
  platform::DebugLog(
      "media/publish",
      "RtmpFilter::OnNewSource listBufferCount=%zu,newBufferType=%u,timestamp=%u,length=%u",
      pendingCount, buffer->type, buffer->timestamp, buffer->length);
  // The stage's own queue only wakes the worker (its entries are dropped unread): what
  // is sent comes from the ordered pending list above. Parameter sets wake it as well,
  // so frames held back for them go out as soon as both are there.
  QueuedStage::OnNewSource(name, std::move(buffer));
}

void RtmpFilter::Start() {
  {
    // Whatever arrived while the stage was stopped is not sent.
    std::lock_guard guard(lock_);
    pending_.clear();
    stopping_ = false;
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
  std::lock_guard guard(lock_);
  sps_.reset();
  pps_.reset();
}

void RtmpFilter::DispatchEvent(const std::string& event,
                               const std::string&,
                               IRtmpFilterEvent* handler,
                               std::intptr_t,
                               std::intptr_t) {
  if (event == "OnRtmpSendFailed")
    handler->OnRtmpSendFailed(this);
}

void RtmpFilter::EnsureConnection() {
  if (connection_)
    return;
  std::string url;
  std::uint32_t width, height;
  {
    std::lock_guard guard(lock_);
    url = url_;
    width = video_.preferredWidth;
    height = video_.preferredHeight;
  }
  connection_ = connections_();
  {
    std::lock_guard guard(lock_);
    liveConnection_ = connection_.get();
    // A stop that came before the connection existed: it must not connect either.
    if (stopping_)
      connection_->Interrupt();
  }
  // A failed connection is not reported by itself: it shows up as failing sends.
  if (!connection_->Connect(url))
    platform::DebugLog("media/publish", "RtmpFilter: could not connect");
  RaiseSendingPriority();
  BuildMetadata(width, height, headerScratch_);
  // The result of the metadata send is ignored.
  connection_->SendPacket(headerScratch_.data(), headerScratch_.size(), kRtmpTypeData, 0);
}

void RtmpFilter::InsertLocked(DataBufferRef buffer) {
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
    return;
  }
  pending_.push_back(std::move(buffer));
}

bool RtmpFilter::SendHeaders() {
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
    return false;
  if (!BuildAvcSequenceHeader(sps->data(), sps->length, pps->data(), pps->length, headerScratch_))
    return false;
  Send(headerScratch_, kRtmpTypeVideo, 0, false, false);
  BuildAacSequenceHeader(sampleRate, channels, headerScratch_);
  Send(headerScratch_, kRtmpTypeAudio, 0, false, false);
  headersSent_ = true;
  return true;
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
  EnsureConnection();
  bool pause = state() == kPaused;
  if (pause != appliedPause_) {
    connection_->Pause(pause);
    appliedPause_ = pause;
  }
  batch.clear();
  if (!headersSent_ && !SendHeaders())
    return;  // frames wait for SPS and PPS

  std::list<DataBufferRef> taken;
  {
    std::lock_guard guard(lock_);
    taken.swap(pending_);
  }
  LogEvery2s(lastSizeLogTick_, "rtmpsize-" + std::to_string(taken.size()));
  std::size_t left = taken.size();
  for (auto& buffer : taken) {
    if (state() == kStopped)
      return;
    LogEvery2s(lastBeforeSendLogTick_, "rtmpsize-before-send-" + std::to_string(left--));
    if (buffer->type == DataType_Video || buffer->type == DataType_Audio)
      SendFrame(*buffer);  // other types are dropped
    buffer.reset();
  }
}

void RtmpFilter::SendFrame(const DataBuffer& buffer) {
  bool video = buffer.type == DataType_Video;
  FlvBody& body = video ? videoScratch_ : audioScratch_;
  if (video)
    BuildVideoFrame(buffer.data(), buffer.length, buffer.keyFrame != 0, body);
  else
    BuildAudioFrame(buffer.data(), buffer.length, body);
  Send(body, video ? kRtmpTypeVideo : kRtmpTypeAudio, buffer.timestamp, true,
       video && buffer.keyFrame);
}

void RtmpFilter::Send(const FlvBody& body,
                      std::uint8_t type,
                      std::uint32_t timestamp,
                      bool isFrame,
                      bool keyFrame) {
  std::uint64_t before = counter_();
  bool sent = connection_->SendPacket(body.data(), body.size(), type, timestamp);
  std::uint64_t spent = counter_() - before;
  if (isFrame && spent > 1000 && logger_)
    logger_((type == kRtmpTypeVideo ? "vedio-time-" : "audio-time-") + std::to_string(spent));
  bool report = false;
  {
    std::lock_guard guard(lock_);
    if (!sent) {
      // A send that failed because the stage is stopping (the connection was interrupted)
      // is no failure of the network.
      report = !stopping_;
      if (report && stats_.failures++ == 0)
        stats_.failure = connection_->failure();
    } else if (isFrame) {
      ++stats_.framesSent;
      stats_.bytesSent += body.size();
      stats_.sendMicros += spent;
      if (keyFrame)
        ++stats_.keyFramesSent;
    }
  }
  if (report)
    FireEvent("OnRtmpSendFailed");
}
