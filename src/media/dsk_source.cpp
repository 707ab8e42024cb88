/*
 * Runs desktop capture as a message-driven thread. The control calls set the state and send a
 * message to the thread's window, where Handle turns it into a timer change or a quit; timer ticks
 * lead to Capture. Start publishes the window that Pause and Stop send to. The lock covers the
 * rectangle and the ready flag, while the capture connection, timer id and buffer list belong to
 * the thread.
 */
#include "media/dsk_source.h"

#include <chrono>

#include "platform/debug_log.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/thread_name.h"

namespace {

std::unique_ptr<platform::ScreenCapture> OpenDefaultCapture() {
  return platform::OpenScreenCapture();
}

}  // namespace

MediaRect DesktopRect() {
  std::optional<platform::ScreenArea> area = platform::QueryDesktopArea();
  if (!area)
    return MediaRect{0, 0, 640, 360};
  return MediaRect{0, 0, area->width, area->height};
}

DskSource::DskSource(CaptureFactory capture, ICaptureTimer* timer, MediaClock* clock)
    : SourceProductorControl(kPaused),
      Common::SimpleThread("dsksource"),
      captureFactory_(capture ? std::move(capture) : CaptureFactory(&OpenDefaultCapture)),
      timer_(timer ? timer : &ProcessCaptureTimer()),
      clock_(clock ? clock : &MediaClock::Instance()) {}

DskSource::~DskSource() {
  Stop();
}

void DskSource::SetRect(const MediaRect& rect) {
  std::lock_guard guard(lock_);
  rect_ = rect;
}

void DskSource::Start() {
  set_state(kRunning);
  if (IsRunning())
    return;
  {
    // Cleared before the thread starts, or a restart would see the flag of the previous run and
    // not wait.
    std::lock_guard guard(lock_);
    threadReady_ = false;
  }
  Common::SimpleThread::Start();
  // Instead of a blind wait: until the thread's window exists (bounded all the same).
  std::unique_lock guard(lock_);
  // The predicate also covers a thread that became ready before this wait began. After five
  // seconds Start returns regardless.
  ready_.wait_for(guard, std::chrono::seconds(5), [this] { return threadReady_; });
}

void DskSource::Pause(bool pause) {
  if (state() == kStopped || !ApplyPause(pause))
    return;
  platform::SendMessage(window_.load(), pause ? kPauseCapture : kResume);
}

void DskSource::Stop() {
  set_state(kStopped);
  if (!IsRunning())
    return;
  // Handle answers by posting quit, which ends the loop in Run; Join then waits for the cleanup
  // there.
  platform::SendMessage(window_.load(), kStopCapture);
  Join();
}

void DskSource::Run() {
  platform::SetCurrentThreadName("dsksource");
  platform::MessageLoop loop;
  loop_ = &loop;
  {
    platform::MessageWindow window(
        [this](std::uint32_t id, platform::WParam, platform::LParam) { return Handle(id); });
    capture_ = captureFactory_();
    // Each run begins suspended, so ticks capture nothing until kResume arrives.
    suspended_ = true;
    window_.store(window.handle());
    {
      std::lock_guard guard(lock_);
      threadReady_ = true;
    }
    ready_.notify_all();
    loop.Run();
    // Must precede clearing window_, because RemoveTimer identifies the timer by window and id.
    RemoveTimer();
    window_.store(platform::kNoWindow);
  }
  capture_.reset();
  recent_.clear();
  loop_ = nullptr;
}

platform::LResult DskSource::Handle(std::uint32_t id) {
  switch (id) {
    case kTick:
      // A tick already queued when the pause came in is ignored here.
      if (!suspended_)
        Capture();
      return 1;
    case kResume:
      suspended_ = false;
      // Removing first keeps a repeated resume from leaving two timers running.
      RemoveTimer();
      timerId_ = timer_->AddTimer(window_.load(), kTimerValue, kIntervalMs);
      return 1;
    case kStopCapture:
      RemoveTimer();
      loop_->PostQuit(0);
      return 1;
    case kPauseCapture:
      suspended_ = true;
      RemoveTimer();
      return 1;
    default:
      return 0;
  }
}

void DskSource::RemoveTimer() {
  // Zero means no timer, so the second removal after kStopCapture does nothing.
  if (timerId_ == 0)
    return;
  timer_->RemoveTimer(window_.load(), timerId_);
  timerId_ = 0;
}

void DskSource::Capture() {
  MediaRect rect;
  {
    // Copied out so that SetRect does not wait for a grab or a delivery.
    std::lock_guard guard(lock_);
    rect = rect_;
  }
  if (rect.empty())
    return;
  if (!capture_)
    capture_ = captureFactory_();  // the X server may have come up since
  if (!capture_)
    return;
  const int width = rect.width();
  const int height = rect.height();
  // Four bytes per pixel: 1920x1080 needs 8,294,400 bytes.
  DataBufferRef picture = TakeOutputBuffer(static_cast<std::size_t>(width) * height * 4);
  if (!picture)
    return;  // the next tick tries again
  if (!capture_->Grab(width, height, picture->data())) {
    // The server may have gone away (or the screen changed): connect afresh next tick.
    capture_.reset();
    return;
  }
  platform::DebugLog("Lumivox", "DskSource::GenerateDskSource");
  picture->type = DataType_Raw;
  picture->width = static_cast<std::uint32_t>(width);
  picture->height = static_cast<std::uint32_t>(height);
  picture->bitCount = 32;
  picture->timestamp = clock_->Elapsed();
  captured_.fetch_add(1);
  Deliver(std::move(picture));
}

DataBufferRef DskSource::TakeOutputBuffer(std::size_t size) {
  constexpr std::size_t kKept = 2;  // one in delivery, one still held by a slow consumer
  for (const DataBufferRef& buffer : recent_) {
    // Only this list holds it: no stage can see the bytes change.
    if (buffer->RefCount() == 1 && buffer->length == size && buffer->data())
      return buffer;
  }
  DataBufferRef fresh = MakeRef<DataBuffer>();
  fresh->Allocate(size);
  if (!fresh->data())
    return nullptr;
  // With both kept buffers still in use, the oldest leaves the list; its holder's reference keeps
  // it alive. Buffers of a former size age out the same way.
  if (recent_.size() >= kKept)
    recent_.erase(recent_.begin());
  recent_.push_back(fresh);
  return fresh;
}
