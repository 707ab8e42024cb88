// IUIEventHandler: what screens register on controls to hear mouse events, and
// DefaultUIEventHandler, which answers every event with "not handled" except the hover
// tracking of OnMouseMove. IHostMessageFilter: a screen's look at its host window's
// messages before the router acts. All called on the UI thread; handlers are counted
// (a control's handler list holds a reference), filters are borrowed. A handler that is
// a member of its screen or lives on the stack takes one reference on itself in its
// constructor, so the lists never delete it; heap handlers come from MakeRef<T>().
#pragma once

#include <cstdint>

#include "base/ref_counted.h"
#include "uitoolkit/window_messages.h"

namespace UIControl {

class UIControlBase;

class IUIEventHandler : public RefCounted {
 public:
  // Each returns non-zero for "handled". Coordinates are client coordinates of the
  // host window; keys are the mouse message's key flags.
  virtual int OnMouseMove(UIControlBase* control, WParam keys, int x, int y) = 0;
  virtual int OnLButtonDown(UIControlBase* control, WParam keys, int x, int y) = 0;
  virtual int OnLButtonUp(UIControlBase* control, WParam keys, int x, int y) = 0;
  virtual int OnMouseEnter(UIControlBase* control) = 0;
  virtual int OnMouseLeave(UIControlBase* control) = 0;
  virtual int OnSetCursor(UIControlBase* control, int hitTestCode, int mouseMessage) = 0;
};

class DefaultUIEventHandler : public IUIEventHandler {
 public:
  // Hover tracking: a visible, enabled control under the mouse becomes the window's
  // hovered control (the previous one gets its leave first). Returns 1 then.
  int OnMouseMove(UIControlBase* control, WParam keys, int x, int y) override;
  int OnLButtonDown(UIControlBase*, WParam, int, int) override { return 0; }
  int OnLButtonUp(UIControlBase*, WParam, int, int) override { return 0; }
  int OnMouseEnter(UIControlBase*) override { return 0; }
  int OnMouseLeave(UIControlBase*) override { return 0; }
  int OnSetCursor(UIControlBase*, int, int) override { return 0; }
};

class IHostMessageFilter {
 public:
  virtual ~IHostMessageFilter() = default;
  // Non-zero: the message is consumed; the router does nothing with it.
  virtual int FilterMessage(WindowHandle window,
                            std::uint32_t message,
                            WParam wparam,
                            LParam lparam) = 0;
};

}  // namespace UIControl
