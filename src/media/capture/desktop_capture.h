// Which screen capture the desktop source uses, chosen at run time: in a Wayland session
// (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland) the screen-cast portal, else X11;
// VELTRANO_CAPTURE=x11|portal overrides. The portal capture remembers the monitor the
// teacher chose through the portal's restore token in the settings file ([Capture]
// ScreenCastToken), replaced by the newest after every start. Any thread.
#pragma once

#include <memory>

#include "platform/screen_capture.h"

enum class DesktopCaptureKind { kX11, kPortal };

// The choice for the given values of VELTRANO_CAPTURE, WAYLAND_DISPLAY and
// XDG_SESSION_TYPE (null when unset); an unknown override is ignored.
DesktopCaptureKind ChooseDesktopCapture(const char* override,
                                        const char* waylandDisplay,
                                        const char* sessionType);
// The choice for this process's environment.
DesktopCaptureKind ChosenDesktopCapture();

// A capture of the chosen kind: X11's of DISPLAY (null without a server), or the
// portal's (never null; it reports its own failure). VELTRANO_PORTAL_CHOOSER_SECONDS
// bounds the wait for the teacher's choice in the portal's chooser (180 s by default).
std::unique_ptr<platform::ScreenCapture> OpenDesktopCapture();
