// ICaptureTimer: the timer service as the sources that tick use it (the desktop source
// every 100 ms, the presentation source every 41 ms). The program's is UserTimer;
// tests give their own. AddTimer/RemoveTimer may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/message.h"

class ICaptureTimer {
 public:
  virtual ~ICaptureTimer() = default;
  virtual std::uint32_t AddTimer(platform::WindowHandle target,
                                 platform::WParam value,
                                 std::uint32_t intervalMs) = 0;
  virtual int RemoveTimer(platform::WindowHandle target, std::uint32_t id) = 0;
};

// The process's timer service behind the interface.
ICaptureTimer& ProcessCaptureTimer();
