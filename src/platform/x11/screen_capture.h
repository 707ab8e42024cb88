// The X11 screen capture. The desktop is the primary monitor (RandR's primary output,
// else the first active one, else the whole screen); the shared-memory segment is kept
// between grabs of the same size. Where the server reports damage, the capture also
// tells whether anything was drawn on the screen since its last picture.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/screen_capture.h"

namespace platform {

// Connects to the X server named by `display` (DISPLAY when empty). Null when there is
// none or its screen is not a 24/32-bit true-colour screen.
std::unique_ptr<ScreenCapture> OpenScreenCapture(const std::string& display = "");

// The desktop's area on the server named by `display`, or nothing without a server.
std::optional<ScreenArea> QueryDesktopArea(const std::string& display = "");

}  // namespace platform
