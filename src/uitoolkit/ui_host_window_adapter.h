// UIHostWindowAdapter: the router of one host window. The window passes it every
// message; it lays the tree out on size, paints it through a back buffer cleared on every
// paint (kept while the window keeps its size), and turns mouse messages into hover, capture and
// dispatch on the controls. UI thread only. It holds references on the root, the hovered and the
// capture control; message filters are borrowed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ref_counted.h"
#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/ui_event_handler.h"
#include "uitoolkit/window_messages.h"

namespace UIControl {

class UIControlBase;
class UIHostWindowAdapter;

class IHostWindow {
 public:
  virtual ~IHostWindow() = default;
  virtual WindowHandle GetHwnd() const = 0;
  virtual UIHostWindowAdapter* GetAdapter() = 0;
};

// What holds the keyboard focus inside a window without being a window itself (the
// drawing surface's text box). While set, key-downs, committed text and preedit reach
// it before any message filter; it hears when the focus goes elsewhere. Borrowed: a
// client leaves (ReleaseKeyboardClient) before it goes away.
class IKeyboardClient {
 public:
  virtual ~IKeyboardClient() = default;
  // Non-zero: consumed.
  virtual int OnClientKeyDown(WParam key) = 0;
  virtual int OnClientTextInput(const char* text) = 0;
  virtual int OnClientPreedit(const char* text, int cursorByte) = 0;
  // The focus went elsewhere: the window took it, lost it, or another client got it.
  virtual void OnClientKillFocus() = 0;
};

class UIHostWindowAdapter {
 public:
  explicit UIHostWindowAdapter(IHostWindow* owner);
  ~UIHostWindowAdapter();
  UIHostWindowAdapter(const UIHostWindowAdapter&) = delete;
  UIHostWindowAdapter& operator=(const UIHostWindowAdapter&) = delete;

  int SetRoot(UIControlBase* root);
  UIControlBase* GetRoot() const { return root_.get(); }
  void AddMessageFilter(IHostMessageFilter* filter);
  void RemoveMessageFilter(IHostMessageFilter* filter);
  void SetCaptureControl(UIControlBase* control);
  UIControlBase* GetCaptureControl() const { return capture_.get(); }
  void SetHotControl(UIControlBase* control);
  UIControlBase* GetHotControl() const { return hot_.get(); }
  // Gives the keyboard focus to `client` (null: to the window); the previous client
  // hears OnClientKillFocus.
  void SetKeyboardClient(IKeyboardClient* client);
  IKeyboardClient* GetKeyboardClient() const { return keyboard_; }
  // Forgets `client` without telling it (it is going away).
  void ReleaseKeyboardClient(IKeyboardClient* client);

  // Returns whether the message was handled; `*result` is the answer for the window.
  bool ProcessWindowMessage(WindowHandle window,
                            std::uint32_t message,
                            WParam wparam,
                            LParam lparam,
                            LResult* result);

 private:
  void PaintTree(WindowHandle window, WParam target);
  void EndHover();

  IHostWindow* owner_;
  RefPtr<UIControlBase> root_;
  RefPtr<UIControlBase> hot_;
  RefPtr<UIControlBase> capture_;
  std::vector<IHostMessageFilter*> filters_;
  IKeyboardClient* keyboard_ = nullptr;
  SurfacePtr backBuffer_;
  bool painting_ = false;
};

}  // namespace UIControl
