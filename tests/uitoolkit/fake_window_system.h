// A window system for tests of the tree without a display: windows are numbers the
// test declares, invalidations and cursors are recorded.
#pragma once

#include <set>
#include <vector>

#include "uitoolkit/window_system.h"

namespace UIControl::testing {

class FakeWindowSystem : public IWindowSystem {
 public:
  FakeWindowSystem() { previous_ = SetWindowSystem(this); }
  ~FakeWindowSystem() override { SetWindowSystem(previous_); }

  std::set<WindowHandle> windows;
  std::set<WindowHandle> hidden;
  std::vector<Rect> invalidated;
  std::vector<CursorKind> cursors;
  int width = 200;
  int height = 100;
  Point origin{0, 0};  // client origin on the screen

  bool IsWindow(WindowHandle w) override { return windows.count(w) != 0; }
  bool IsWindowVisible(WindowHandle w) override { return IsWindow(w) && !hidden.count(w); }
  void InvalidateRect(WindowHandle, const Rect* area, bool) override {
    invalidated.push_back(area ? *area : Rect{0, 0, width, height});
  }
  bool GetClientSize(WindowHandle w, int* cx, int* cy) override {
    if (!IsWindow(w))
      return false;
    *cx = width;
    *cy = height;
    return true;
  }
  Point ScreenToClient(WindowHandle, Point p) override { return {p.x - origin.x, p.y - origin.y}; }
  void SetCursor(WindowHandle, CursorKind cursor) override { cursors.push_back(cursor); }

 private:
  IWindowSystem* previous_ = nullptr;
};

}  // namespace UIControl::testing
