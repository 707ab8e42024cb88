#include "uitoolkit/window_system.h"

namespace UIControl {
namespace {

class NoWindows final : public IWindowSystem {
 public:
  bool IsWindow(WindowHandle) override { return false; }
  bool IsWindowVisible(WindowHandle) override { return false; }
  void InvalidateRect(WindowHandle, const Rect*, bool) override {}
  bool GetClientSize(WindowHandle, int*, int*) override { return false; }
  Point ScreenToClient(WindowHandle, Point screen) override { return screen; }
  void SetCursor(WindowHandle, CursorKind) override {}
};

NoWindows g_noWindows;
IWindowSystem* g_system = nullptr;

}  // namespace

IWindowSystem& WindowSystem() {
  return g_system ? *g_system : g_noWindows;
}

IWindowSystem* SetWindowSystem(IWindowSystem* system) {
  // The previous pointer is returned so that a temporary installer can put it back; null means
  // none was installed.
  IWindowSystem* previous = g_system;
  g_system = system;
  return previous;
}

}  // namespace UIControl
