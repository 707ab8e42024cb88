// Mouse cursors from picture files (.cur with its hot spot, or any picture gdk-pixbuf
// reads, hot spot at the top left unless the file names one). Loaded once per path and
// kept for the life of the process. UI thread only (needs the display).
#pragma once

#include <string>

namespace platform::gtk {

struct CursorFileInfo {
  int id = 0;  // 0: the file could not be loaded
  int hotX = 0;
  int hotY = 0;
  int width = 0;
  int height = 0;
};

CursorFileInfo LoadCursorFile(const std::string& path);

}  // namespace platform::gtk
