// The desktop of a Wayland session, through the desktop portal's screen-cast interface
// (org.freedesktop.portal.ScreenCast on the session bus) and PipeWire. Opening starts
// the conversation (CreateSession, SelectSources for one monitor, Start, which may show
// the portal's chooser, OpenPipeWireRemote) on a thread of the capture's own, which then
// receives the compositor's pictures (GStreamer's pipewiresrc, converted to BGRX) and
// keeps the newest. The compositor sends a picture only when the screen changed: a still
// screen reads as "unchanged" and the last picture is lent again.
// The capture object belongs to the thread that opened it, as every ScreenCapture; the
// callbacks of the options run on the capture's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen_capture.h"

namespace platform {

struct PortalCaptureOptions {
  // The token of a monitor chosen before (empty: the chooser asks).
  std::string restoreToken;
  // Gets the token the portal handed out for the monitor chosen now; it replaces the
  // one sent (the portal forgets a token once it was used).
  std::function<void(const std::string& token)> onRestoreToken;
  // The longest any step of the conversation may stay unanswered (a portal whose back
  // end died never answers)...
  std::chrono::milliseconds stepLimit{10000};
  // ...and the step that may wait for a person at the chooser.
  std::chrono::milliseconds chooserLimit{180000};
};

// Never null: a capture that could not start reports kFailed and why.
std::unique_ptr<ScreenCapture> OpenPortalScreenCapture(PortalCaptureOptions options);

}  // namespace platform
