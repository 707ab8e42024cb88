// DesktopSource: the desktop source. While resumed it captures the desktop ten times a
// second (ticks from the timer service, value 12, 100 ms) on its own thread, which owns
// a message window for the ticks and the control messages, and delivers bottom-up
// 32-bit BGRX pictures of the capture rectangle's size, stamped with MediaClock, to its
// observers ("other"). Start/Pause/Stop on the controlling thread; they hand over to
// the capture thread synchronously. Delivery (and so the compositor) runs on that thread.
// Observers that also take lent pictures (IPictureRowsObserver, the compositor) read
// the capture's own memory in place instead: no 8 MB copy per tick, and when such an
// observer is the only one it reads the screen band by band (no whole picture held).
// Every other observer still gets the bottom-up DataBuffer, copied once per tick.
// When every observer reads in place and the capture reports that nothing was drawn on
// the screen since its last picture, a tick reads nothing: the observers are told "the
// same picture again" (OnPictureUnchanged) and reuse what they made of it. The screen is
// still read at least once a second, and on the first tick after a resume, a new size
// or a change of observers.
// The capture is opened on the first tick that has an observer (the X server of
// DISPLAY, or in a Wayland session the screen-cast portal, see desktop_capture.h). A
// capture that cannot give pictures (the teacher cancelled the portal's chooser, the
// portal is missing, its session ended) is reported once through
// OnDesktopCaptureFailed, on the capture thread; the last picture, if any, goes on being
// delivered, and the next resume tries afresh.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/event_handler_list.h"
#include "media/stage/capture_timer.h"
#include "media/stage/media_clock.h"
#include "media/stage/media_rect.h"
#include "media/stage/picture_pool.h"
#include "media/stage/picture_rows.h"
#include "media/stage/simple_thread.h"
#include "media/stage/source_producer.h"
#include "media/stage/stage_control.h"
#include "platform/message.h"
#include "platform/screen_capture.h"

namespace platform {
class MessageLoop;
}

class DesktopSource;

class IDesktopSourceEvent {
 public:
  virtual ~IDesktopSourceEvent() = default;
  // The capture cannot give (new) pictures; `reason` says why, for the teacher. Capture
  // thread.
  virtual void OnDesktopCaptureFailed(DesktopSource* source, const std::string& reason) = 0;
};

class DesktopSource : public SourceProducer,
                      public StageControl,
                      public EventHandlerList<IDesktopSourceEvent>,
                      protected Common::SimpleThread {
 public:
  // Messages of the capture window.
  static constexpr std::uint32_t kTick = platform::kWmUser + 92;          // 1116, from the timer
  static constexpr std::uint32_t kResume = platform::kWmUser + 93;        // 1117
  static constexpr std::uint32_t kStopCapture = platform::kWmUser + 94;   // 1118
  static constexpr std::uint32_t kPauseCapture = platform::kWmUser + 95;  // 1119
  static constexpr platform::WParam kTimerValue = 12;
  static constexpr std::uint32_t kIntervalMs = 100;
  // The longest a still screen goes without being read (media time).
  static constexpr std::uint32_t kRereadStillScreenMs = 1000;

  using CaptureFactory = std::function<std::unique_ptr<platform::ScreenCapture>()>;

  // Defaults: the capture of this session (OpenDesktopCapture), the process's timer
  // service and media clock.
  // `timer` and `clock` are borrowed and outlive the source.
  explicit DesktopSource(CaptureFactory capture = {},
                         ICaptureTimer* timer = nullptr,
                         MediaClock* clock = nullptr);
  ~DesktopSource() override;

  // Only the width and height are used: pictures start at the desktop's top-left corner.
  void SetRect(const MediaRect& rect);
  // State → running; starts the capture thread and returns once its window exists.
  // Capturing begins only with Pause(false).
  void Start() override;
  // Ignored when stopped or already so; otherwise pauses or resumes the timer.
  void Pause(bool pause) override;
  void Stop() override;

  // As SourceProducer's, and each observer is noted as taking lent pictures or not.
  int AddObserver(const std::string& name, ISourceObserver* observer) override;
  ISourceObserver* RemoveObserver(const std::string& name) override;
  void ClearObservers() override;

  platform::WindowHandle window() const { return window_.load(); }
  // Pictures really read from the screen.
  std::uint32_t PicturesCaptured() const { return captured_.load(); }
  // Ticks whose picture every observer took as the last one again, without a read.
  std::uint32_t PicturesRepeated() const { return repeated_.load(); }

 protected:
  void Run() override;

 private:
  struct Receiver {
    ISourceObserver* observer;
    IPictureRowsObserver* inPlace;  // the same observer when it takes lent pictures
  };
  using Receivers = std::map<std::string, Receiver>;

  platform::LResult Handle(std::uint32_t id);
  void Capture();
  // When the screen is still and was read less than a second ago at this size, tells
  // every observer (all of them read in place) that the picture is the same again and
  // leaves in `receivers` only those that could not take it that way. False when the
  // screen has to be read for every observer.
  bool RepeatUnchanged(Receivers& receivers, int width, int height);
  // Lends the rows to `receivers` that read them in place and gives the others a
  // bottom-up copy. False when none of them takes lent pictures or the capture cannot
  // lend its memory: then Capture grabs into a buffer of its own. A failed read drops
  // the capture (reconnected next tick), as Capture does.
  bool DeliverInPlace(const Receivers& receivers, int width, int height);
  // A picture of width × height was read from the screen at `timestamp`.
  void NoteRead(int width, int height, std::uint32_t timestamp);
  void RemoveTimer();
  // The capture gave no picture: an X11 capture is opened afresh next tick (the server
  // may have gone away); one that sizes itself (the portal's) is kept, since opening it
  // again could ask the teacher again.
  void DropCapture();
  // Whether the capture can be read this tick; reports its failure once.
  bool CaptureReady();

  std::mutex receiversLock_;  // also held around the base class's table changes
  Receivers receivers_;

  CaptureFactory captureFactory_;
  ICaptureTimer* timer_;
  MediaClock* clock_;
  std::mutex lock_;
  std::condition_variable ready_;
  bool threadReady_ = false;
  MediaRect rect_;
  std::atomic<platform::WindowHandle> window_{platform::kNoWindow};
  std::atomic<std::uint32_t> captured_{0};
  std::atomic<std::uint32_t> repeated_{0};
  // Set when the observers or the size change, on a resume, and after a tick that read
  // for some observers while others repeated: the next tick reads the screen for all, so
  // that no observer is told "the same picture" about one it never saw.
  std::atomic<bool> mustRead_{true};
  // Capture thread only.
  std::unique_ptr<platform::ScreenCapture> capture_;
  bool failureReported_ = false;
  bool read_ = false;  // a picture of readWidth_ × readHeight_ was read at readAt_
  int readWidth_ = 0;
  int readHeight_ = 0;
  std::uint32_t readAt_ = 0;
  // Pictures delivered lately (one in delivery, one still held by a slow consumer). One
  // that nobody else holds any more is written again instead of allocating (and
  // faulting in) 8 MB for every tick.
  PicturePool outputs_{2};
  bool suspended_ = true;
  std::uint32_t timerId_ = 0;
  platform::MessageLoop* loop_ = nullptr;
};

// The desktop's rectangle for SetRect: the primary monitor at the origin, (0, 0, 640,
// 360) when there is no X server.
MediaRect DesktopRect();
