// IWindowSystem: what controls and the router ask of the windows they live in (does the
// window exist, is it shown, invalidate, client size, cursor), in the system's terms.
// The host windows install the real one; tests install their own. UI thread only; the
// installed object is borrowed and must outlive its use.
#pragma once

#include <string>

#include "uitoolkit/geometry.h"
#include "uitoolkit/window_messages.h"

namespace UIControl {

enum class CursorKind { kArrow, kHand };

class IWindowSystem {
 public:
  virtual ~IWindowSystem() = default;
  virtual bool IsWindow(WindowHandle window) = 0;
  virtual bool IsWindowVisible(WindowHandle window) = 0;
  // `area` null: the whole window.
  virtual void InvalidateRect(WindowHandle window, const Rect* area, bool erase) = 0;
  // False when the window does not exist.
  virtual bool GetClientSize(WindowHandle window, int* width, int* height) = 0;
  virtual Point ScreenToClient(WindowHandle window, Point screen) = 0;
  virtual void SetCursor(WindowHandle window, CursorKind cursor) = 0;
  // A cursor from a file (LoadCursorFile's id).
  virtual void SetFileCursor(WindowHandle, int) {}
  // Text input through the input method on or off for the window; `caret` (client
  // coordinates) is where the candidate window goes.
  virtual void SetTextInput(WindowHandle, bool, const Rect&) {}
};

// Loads a cursor file (.cur with its hot spot, or a picture); 0 when it cannot be read.
// Needs the display (a host window or InitHostWindows first). Hot spot out when given.
int LoadCursorFile(const std::string& path, Point* hotSpot = nullptr);

// The installed window system; before any is installed, one that knows no window.
IWindowSystem& WindowSystem();
// Installs `system` (null restores the empty one). Returns the previous one.
IWindowSystem* SetWindowSystem(IWindowSystem* system);

}  // namespace UIControl
