/*
 * Picks X11 or the screen-cast portal from environment variables and opens the matching capture.
 * For the portal it also reads the saved restore token, stores each new one through a callback,
 * and sets how long the chooser may wait.
 */
#include "media/capture/desktop_capture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings.h"
#include "base/settings_keys.h"
#include "platform/portal/portal_screen_capture.h"
#include "platform/x11/screen_capture.h"

namespace {

bool Set(const char* value) {
  return value && value[0];
}

std::chrono::milliseconds ChooserLimit() {
  const char* text = std::getenv("VELTRANO_PORTAL_CHOOSER_SECONDS");
  if (Set(text)) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 3600: "90" gives 90 seconds, while "90s", "0" and
    // "5000" fall through to the default.
    if (*end == '\0' && seconds > 0 && seconds <= 3600)
      return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(180);
}

}  // namespace

DesktopCaptureKind ChooseDesktopCapture(const char* override,
                                        const char* waylandDisplay,
                                        const char* sessionType) {
  if (Set(override) && std::strcmp(override, "x11") == 0)
    return DesktopCaptureKind::kX11;
  if (Set(override) && std::strcmp(override, "portal") == 0)
    return DesktopCaptureKind::kPortal;
  // Reached only without a recognised override. Either variable is enough: a session type of
  // "wayland" selects the portal even when WAYLAND_DISPLAY is unset or empty.
  if (Set(waylandDisplay) || (Set(sessionType) && std::strcmp(sessionType, "wayland") == 0))
    return DesktopCaptureKind::kPortal;
  return DesktopCaptureKind::kX11;
}

DesktopCaptureKind ChosenDesktopCapture() {
  return ChooseDesktopCapture(std::getenv("VELTRANO_CAPTURE"), std::getenv("WAYLAND_DISPLAY"),
                              std::getenv("XDG_SESSION_TYPE"));
}

std::unique_ptr<platform::ScreenCapture> OpenDesktopCapture() {
  if (ChosenDesktopCapture() == DesktopCaptureKind::kX11)
    return platform::OpenScreenCapture();
  platform::PortalCaptureOptions options;
  options.restoreToken = ReadSetting(kCaptureSection, kScreenCastTokenKey, "");
  // The portal used up the token sent; only the newest one brings the same monitor back.
  options.onRestoreToken = [](const std::string& token) {
    WriteSetting(kCaptureSection, kScreenCastTokenKey, token);
  };
  options.chooserLimit = ChooserLimit();
  return platform::OpenPortalScreenCapture(std::move(options));
}
