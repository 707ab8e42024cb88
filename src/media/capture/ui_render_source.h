// UIRenderSource: the presentation source. About 24 times a second (timer service
// ticks, value 1234, every 41 ms) it takes a snapshot of the presentation area through
// its RenderAdapter into a picture from a small pool (a buffer goes out again only once
// every observer has let it go) and delivers it, unscaled and without a further copy, to
// its observers (the compositor, as "other", attached only in presentation mode). Pausing
// changes the state only: pictures keep coming; the room controller decides where they
// go by attaching and detaching the compositor.
//
// Threads: everything on the user-interface thread that constructed it (ticks arrive
// there as posted messages), so delivery runs there too. The adapter and the timer
// service are borrowed.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/capture/render_adapter.h"
#include "media/stage/capture_timer.h"
#include "media/stage/media_clock.h"
#include "media/stage/picture_pool.h"
#include "media/stage/source_producer.h"
#include "media/stage/stage_control.h"
#include "platform/message_window.h"

class UIRenderSource : public SourceProducer, public StageControl {
 public:
  static constexpr std::uint32_t kTick = platform::kWmUser + 92;  // 1116, from the timer
  static constexpr platform::WParam kTimerValue = 1234;
  static constexpr std::uint32_t kIntervalMs = 41;

  // Defaults: the process's timer service and media clock. Created running.
  explicit UIRenderSource(ICaptureTimer* timer = nullptr, MediaClock* clock = nullptr);
  ~UIRenderSource() override;

  void SetRenderTarget(RenderAdapter* adapter) { target_ = adapter; }

  // Stopped → running; adds the timer (also when running already).
  void Start() override;
  // Stopped; the timer is removed.
  void Stop() override;
  // Running ↔ paused; the timer keeps running.
  void Pause(bool pause) override { ApplyPause(pause); }

  // One tick's work (public for the tests that drive it).
  void GenerateSource();

  platform::WindowHandle window() const { return window_.handle(); }
  std::uint32_t PicturesDelivered() const { return delivered_.load(); }

 private:
  void RemoveTimer();

  ICaptureTimer* timer_;
  MediaClock* clock_;
  RenderAdapter* target_ = nullptr;
  std::uint32_t timerId_ = 0;
  std::atomic<std::uint32_t> delivered_{0};
  PicturePool pictures_{4};
  platform::MessageWindow window_;
};
