#include "media/capture/desktop_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/capture/desktop_capture.h"
#include "platform/debug_log.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/thread_name.h"
#include "platform/x11/screen_capture.h"

namespace {

std::unique_ptr<platform::ScreenCapture> OpenDefaultCapture() {
  return OpenDesktopCapture();
}

}  // namespace

MediaRect DesktopRect() {
  // The portal's capture sizes its pictures itself: any rectangle will do.
  if (ChosenDesktopCapture() == DesktopCaptureKind::kPortal)
    return MediaRect{0, 0, 640, 360};
  std::optional<platform::ScreenArea> area = platform::QueryDesktopArea();
  if (!area)
    return MediaRect{0, 0, 640, 360};
  return MediaRect{0, 0, area->width, area->height};
}

DesktopSource::DesktopSource(CaptureFactory capture, ICaptureTimer* timer, MediaClock* clock)
    : StageControl(kPaused),
      Common::SimpleThread("desktopsource"),
      captureFactory_(capture ? std::move(capture) : CaptureFactory(&OpenDefaultCapture)),
      timer_(timer ? timer : &ProcessCaptureTimer()),
      clock_(clock ? clock : &MediaClock::Instance()) {}

DesktopSource::~DesktopSource() {
  Stop();
}

void DesktopSource::SetRect(const MediaRect& rect) {
  std::lock_guard guard(lock_);
  rect_ = rect;
  mustRead_.store(true);
}

int DesktopSource::AddObserver(const std::string& name, ISourceObserver* observer) {
  std::lock_guard guard(receiversLock_);
  int added = SourceProducer::AddObserver(name, observer);
  if (added)
    receivers_[name] = Receiver{observer, dynamic_cast<IPictureRowsObserver*>(observer)};
  mustRead_.store(true);
  return added;
}

ISourceObserver* DesktopSource::RemoveObserver(const std::string& name) {
  std::lock_guard guard(receiversLock_);
  receivers_.erase(name);
  mustRead_.store(true);
  return SourceProducer::RemoveObserver(name);
}

void DesktopSource::ClearObservers() {
  std::lock_guard guard(receiversLock_);
  receivers_.clear();
  mustRead_.store(true);
  SourceProducer::ClearObservers();
}

void DesktopSource::Start() {
  set_state(kRunning);
  if (IsRunning())
    return;
  {
    std::lock_guard guard(lock_);
    threadReady_ = false;
  }
  Common::SimpleThread::Start();
  // Instead of a blind wait: until the thread's window exists (bounded all the same).
  std::unique_lock guard(lock_);
  ready_.wait_for(guard, std::chrono::seconds(5), [this] { return threadReady_; });
}

void DesktopSource::Pause(bool pause) {
  if (state() == kStopped || !ApplyPause(pause))
    return;
  platform::SendMessage(window_.load(), pause ? kPauseCapture : kResume);
}

void DesktopSource::Stop() {
  set_state(kStopped);
  if (!IsRunning())
    return;
  platform::SendMessage(window_.load(), kStopCapture);
  Join();
}

void DesktopSource::Run() {
  platform::SetCurrentThreadName("desktopsource");
  platform::MessageLoop loop;
  loop_ = &loop;
  {
    platform::MessageWindow window(
        [this](std::uint32_t id, platform::WParam, platform::LParam) { return Handle(id); });
    suspended_ = true;
    window_.store(window.handle());
    {
      std::lock_guard guard(lock_);
      threadReady_ = true;
    }
    ready_.notify_all();
    loop.Run();
    RemoveTimer();
    window_.store(platform::kNoWindow);
  }
  capture_.reset();
  outputs_.Clear();
  loop_ = nullptr;
}

platform::LResult DesktopSource::Handle(std::uint32_t id) {
  switch (id) {
    case kTick:
      if (!suspended_)
        Capture();
      return 1;
    case kResume:
      suspended_ = false;
      // A new attempt for a capture that failed (the teacher starts the class again).
      if (capture_ && capture_->CurrentStatus() == platform::ScreenCapture::Status::kFailed) {
        capture_.reset();
        failureReported_ = false;
      }
      mustRead_.store(true);  // the observers may have moved on meanwhile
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

void DesktopSource::RemoveTimer() {
  if (timerId_ == 0)
    return;
  timer_->RemoveTimer(window_.load(), timerId_);
  timerId_ = 0;
}

void DesktopSource::Capture() {
  MediaRect rect;
  {
    std::lock_guard guard(lock_);
    rect = rect_;
  }
  if (rect.empty())
    return;
  // Taken with the observers, under the lock their changes hold: an observer added
  // before this is in the copy and its "must read" with it; one added after waits, with
  // its "must read", for the next tick. Never told "unchanged" about a picture it missed.
  bool mustRead = false;
  Receivers receivers;
  {
    std::lock_guard guard(receiversLock_);
    mustRead = mustRead_.exchange(false);
    receivers = receivers_;
  }
  // Nobody to show it to (the room keeps the source running while the desktop tab's
  // preview shows, after the class left desktop mode): reading 8 MB ten times a second
  // for nobody is all cost. The first observer added makes the next tick read.
  if (receivers.empty())
    return;
  if (!capture_) {
    capture_ = captureFactory_();  // the X server may have come up since
    read_ = false;
  }
  if (!capture_ || !CaptureReady())
    return;
  int width = rect.width();
  int height = rect.height();
  if (capture_->SizedByItself()) {
    const platform::ScreenArea area = capture_->DesktopArea();
    width = area.width;
    height = area.height;
    if (width <= 0 || height <= 0)
      return;
  }
  const std::size_t observers = receivers.size();
  if (!mustRead && RepeatUnchanged(receivers, width, height)) {
    // Those that took the repeat have their picture for this tick; the rest get a read.
    if (!receivers.empty()) {
      DeliverInPlace(receivers, width, height);
      // That read reset what the screen counts as changed and restarted the
      // once-a-second clock, but those that repeated have not seen it: the next tick
      // reads for all, or drawing done during this tick, and the safety read, would be
      // lost to them.
      if (receivers.size() < observers)
        mustRead_.store(true);
    }
    return;
  }
  if (DeliverInPlace(receivers, width, height))
    return;
  DataBufferRef picture = outputs_.Take(static_cast<std::size_t>(width) * height * 4);
  if (!picture)
    return;  // the next tick tries again
  if (!capture_->Grab(width, height, picture->data())) {
    DropCapture();
    return;
  }
  platform::DebugLog("media/capture", "DesktopSource::GenerateDesktopSource");
  picture->type = DataType_Raw;
  picture->width = static_cast<std::uint32_t>(width);
  picture->height = static_cast<std::uint32_t>(height);
  picture->bitCount = 32;
  picture->timestamp = clock_->Elapsed();
  captured_.fetch_add(1);
  NoteRead(width, height, picture->timestamp);
  Deliver(std::move(picture));
}

void DesktopSource::DropCapture() {
  if (!capture_->SizedByItself())
    capture_.reset();
}

bool DesktopSource::CaptureReady() {
  using Status = platform::ScreenCapture::Status;
  const Status status = capture_->CurrentStatus();
  if (status == Status::kFailed && !failureReported_) {
    failureReported_ = true;
    const std::string reason = capture_->FailureReason();
    platform::DebugLog("media/capture", "DesktopSource: capture failed: %s", reason.c_str());
    Notify(&IDesktopSourceEvent::OnDesktopCaptureFailed, this, reason);
  }
  // A failed capture still lends its last picture: the stream goes on showing it.
  return status != Status::kStarting;
}

void DesktopSource::NoteRead(int width, int height, std::uint32_t timestamp) {
  read_ = true;
  readWidth_ = width;
  readHeight_ = height;
  readAt_ = timestamp;
}

bool DesktopSource::RepeatUnchanged(Receivers& receivers, int width, int height) {
  // Only observers that read in place keep what they made of a picture; one that takes
  // buffers would need the copy, and that needs the read.
  if (receivers.empty() || !read_ || width != readWidth_ || height != readHeight_)
    return false;
  for (const auto& [name, receiver] : receivers)
    if (!receiver.inPlace)
      return false;
  if (!capture_->CanLend(width, height))
    return false;
  const std::uint32_t now = clock_->Elapsed();
  if (now - readAt_ >= kRereadStillScreenMs || !capture_->UnchangedSinceLastGrab())
    return false;
  for (auto it = receivers.begin(); it != receivers.end();) {
    if (it->second.inPlace->OnPictureUnchanged(it->first, now))
      it = receivers.erase(it);
    else
      ++it;
  }
  if (receivers.empty())
    repeated_.fetch_add(1);
  return true;
}

bool DesktopSource::DeliverInPlace(const Receivers& receivers, int width, int height) {
  bool anyInPlace = false;
  for (const auto& [name, receiver] : receivers)
    anyInPlace = anyInPlace || receiver.inPlace;
  if (!anyInPlace || !capture_->CanLend(width, height))
    return false;
  platform::DebugLog("media/capture", "DesktopSource::GenerateDesktopSource");
  PictureRows picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.bitCount = 32;
  picture.timestamp = clock_->Elapsed();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  bool failed = false;
  if (receivers.size() == 1) {
    // The only observer reads the screen band by band as it scales: the shared memory
    // holds one band (about 1 MB) instead of the whole desktop, and each band is still
    // in the cache when it is read.
    constexpr std::size_t kBandBytes = 1 << 20;
    picture.bandRows = static_cast<int>(std::max<std::size_t>(1, kBandBytes / rowBytes));
    picture.readBand = [this, width, &failed](int first, int count,
                                              std::ptrdiff_t& stride) -> const std::uint8_t* {
      platform::ScreenRows rows;
      if (failed || !capture_->GrabRowsInPlace(first, width, count, rows)) {
        failed = true;
        return nullptr;
      }
      stride = rows.stride;
      return rows.top;
    };
  } else {
    // Several observers see the same grab.
    platform::ScreenRows rows;
    if (!capture_->GrabRowsInPlace(0, width, height, rows)) {
      DropCapture();
      return true;
    }
    picture.bottom = rows.top + rows.stride * (height - 1);
    picture.stride = -rows.stride;
  }
  // The other observers' picture: one bottom-up copy, made when the first needs it
  // (only with several observers, so the rows are all in memory).
  DataBufferRef copy;
  for (const auto& [name, receiver] : receivers) {
    if (receiver.inPlace) {
      receiver.inPlace->OnNewPictureRows(name, picture);
      continue;
    }
    if (!copy) {
      copy = outputs_.Take(rowBytes * height);
      if (!copy)
        continue;
      for (int row = 0; row < height; ++row)
        std::memcpy(copy->data() + rowBytes * row, picture.bottom + picture.stride * row, rowBytes);
      copy->type = DataType_Raw;
      copy->width = picture.width;
      copy->height = picture.height;
      copy->bitCount = 32;
      copy->timestamp = picture.timestamp;
    }
    receiver.observer->OnNewSource(name, copy);
  }
  if (failed) {
    DropCapture();
    return true;
  }
  captured_.fetch_add(1);
  NoteRead(width, height, picture.timestamp);
  return true;
}
