// DskSource: the desktop source. While resumed it captures the desktop ten times a
// second (ticks from the timer service, value 12, 100 ms) on its own thread, which owns
// a message window for the ticks and the control messages, and delivers bottom-up
// 32-bit BGRX pictures of the capture rectangle's size, stamped with MediaClock, to its
// observers ("other"). Start/Pause/Stop on the controlling thread; they hand over to
// the capture thread synchronously. Delivery (and so the compositor) runs on that thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/capture_timer.h"
#include "media/media_clock.h"
#include "media/media_rect.h"
#include "media/simple_thread.h"
#include "media/source_productor.h"
#include "media/source_productor_control.h"
#include "platform/message.h"
#include "platform/x11/screen_capture.h"

namespace platform {
class MessageLoop;
}

class DskSource : public SourceProductor,
                  public SourceProductorControl,
                  protected Common::SimpleThread {
 public:
  // Messages of the capture window.
  static constexpr std::uint32_t kTick = platform::kWmUser + 92;          // 1116, from the timer
  static constexpr std::uint32_t kResume = platform::kWmUser + 93;        // 1117
  static constexpr std::uint32_t kStopCapture = platform::kWmUser + 94;   // 1118
  static constexpr std::uint32_t kPauseCapture = platform::kWmUser + 95;  // 1119
  static constexpr platform::WParam kTimerValue = 12;
  static constexpr std::uint32_t kIntervalMs = 100;

  using CaptureFactory = std::function<std::unique_ptr<platform::ScreenCapture>()>;

  // Defaults: the X server of DISPLAY, the process's timer service and media clock.
  // `timer` and `clock` are borrowed and outlive the source.
  explicit DskSource(CaptureFactory capture = {},
                     ICaptureTimer* timer = nullptr,
                     MediaClock* clock = nullptr);
  ~DskSource() override;

  // Only the width and height are used: pictures start at the desktop's top-left corner.
  void SetRect(const MediaRect& rect);
  // State → running; starts the capture thread and returns once its window exists.
  // Capturing begins only with Pause(false).
  void Start() override;
  // Ignored when stopped or already so; otherwise pauses or resumes the timer.
  void Pause(bool pause) override;
  void Stop() override;

  platform::WindowHandle window() const { return window_.load(); }
  std::uint32_t PicturesCaptured() const { return captured_.load(); }

 protected:
  void Run() override;

 private:
  platform::LResult Handle(std::uint32_t id);
  void Capture();
  void RemoveTimer();

  CaptureFactory captureFactory_;
  ICaptureTimer* timer_;
  MediaClock* clock_;
  std::mutex lock_;
  std::condition_variable ready_;
  bool threadReady_ = false;
  MediaRect rect_;
  std::atomic<platform::WindowHandle> window_{platform::kNoWindow};
  std::atomic<std::uint32_t> captured_{0};
  // Capture thread only.
  DataBufferRef TakeOutputBuffer(std::size_t size);
  std::unique_ptr<platform::ScreenCapture> capture_;
  // Pictures delivered lately. One that nobody else holds any more is written again
  // instead of allocating (and faulting in) 8 MB for every tick.
  std::vector<DataBufferRef> recent_;
  bool suspended_ = true;
  std::uint32_t timerId_ = 0;
  platform::MessageLoop* loop_ = nullptr;
};

// The desktop's rectangle for SetRect: the primary monitor at the origin, (0, 0, 640,
// 360) when there is no X server.
MediaRect DesktopRect();
