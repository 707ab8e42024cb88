// RoomTimer: one timer of the room window at the timer service: its ticks arrive at
// the window as message 1116 with the timer's value as wparam. Starting it again first
// cancels the running one; destruction cancels it. UI thread.
#pragma once

#include <cstdint>

#include "media/stage/capture_timer.h"

class RoomTimer {
 public:
  RoomTimer(ICaptureTimer* timer, platform::WParam value) : timer_(timer), value_(value) {}
  ~RoomTimer() { Stop(); }
  RoomTimer(const RoomTimer&) = delete;
  RoomTimer& operator=(const RoomTimer&) = delete;

  void Start(platform::WindowHandle window, std::uint32_t intervalMs) {
    Stop();
    window_ = window;
    id_ = timer_->AddTimer(window, value_, intervalMs);
  }
  void Stop() {
    if (id_)
      timer_->RemoveTimer(window_, id_);
    id_ = 0;
  }
  bool running() const { return id_ != 0; }
  platform::WParam value() const { return value_; }

 private:
  ICaptureTimer* timer_;
  platform::WParam value_;
  platform::WindowHandle window_ = platform::kNoWindow;
  std::uint32_t id_ = 0;
};
