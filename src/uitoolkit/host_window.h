// Host windows: top-level windows whose whole client area belongs to one control tree.
// HostWindowBase holds the router and the window surface and passes every message on:
// the variant's own handling first, then the router, then the surface's default.
// HostWindow is a modeless pop-up window; HostDialog a modal dialog (DoModal runs a
// nested loop until EndDialog); LayeredHostWindow redraws itself every 50 ms.
// UI thread only. The host object is a member of its screen; the tree it shows is
// released when the window is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uitoolkit/geometry.h"
#include "uitoolkit/ui_host_window_adapter.h"

namespace platform::gtk {
class HostSurface;
}

namespace UIControl {

class UIControlBase;

// Called with the window handle when a window listener's window is gone.
using WindowListener = std::function<void(WindowHandle)>;

class HostWindowBase : public IHostWindow {
 public:
  HostWindowBase();
  ~HostWindowBase() override;

  WindowHandle GetHwnd() const override;
  UIHostWindowAdapter* GetAdapter() override { return &router_; }
  // Listeners are compared by the address of their target object (`key`).
  int AddWindowListener(const void* key, WindowListener listener);
  int RemoveWindowListener(const void* key);
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetName() const { return name_; }

  // ---- window operations for screens
  bool IsWindow() const;
  void ShowWindow(bool show);
  bool IsWindowVisible() const;
  void Minimize();
  bool IsMinimized() const;
  // Shows, raises and activates.
  void BringToTop();
  void SetWindowText(const std::string& title);
  std::string GetWindowText() const;
  // Client area origin on the screen and size.
  Rect GetScreenRect() const;
  void MoveWindow(int x, int y);
  // Centres over `owner` when it is shown and not minimised, else in the work area.
  void CenterWindow(WindowHandle owner = 0);
  void EnableWindow(bool enabled);
  bool IsWindowEnabled() const;
  // The window takes the keyboard focus away from any edit in it.
  void SetFocus();
  void DestroyWindow();
  void SetTimer(std::uintptr_t id, unsigned intervalMs);
  void KillTimer(std::uintptr_t id);

  // The message chain; also reachable by posting or sending to GetHwnd().
  LResult HandleMessage(std::uint32_t message, WParam wparam, LParam lparam, bool* handled);

 protected:
  // The variant's own message handling, before the router. Set *handled to stop there.
  virtual LResult OnMessage(std::uint32_t message, WParam wparam, LParam lparam, bool* handled);
  // The surface's default for messages nobody handled.
  virtual LResult DefaultMessage(std::uint32_t message, WParam wparam, LParam lparam);
  virtual void OnFinalMessage() {}

  platform::gtk::HostSurface* Surface() const { return surface_.get(); }

  std::unique_ptr<platform::gtk::HostSurface> surface_;
  UIHostWindowAdapter router_;
  std::vector<std::pair<const void*, WindowListener>> listeners_;
  std::string name_;
};

class HostWindow : public HostWindowBase {
 public:
  // Creates the window hidden with a client area of rect's size at rect's position.
  // `parent` is an owner window to stay above, or 0. Returns the handle, 0 on failure.
  WindowHandle Create(WindowHandle parent, const Rect& rect, const std::string& title = "");

  // The control that a window manager's close request (Alt+F4, the task bar) clicks.
  // Unset, it is the first visible, enabled control named "closebtn" in the tree.
  void SetCloseControl(UIControlBase* control) { closeControl_ = control; }

 protected:
  LResult OnMessage(std::uint32_t message, WParam wparam, LParam lparam, bool* handled) override;

 private:
  void ClickCloseControl();

  UIControlBase* closeControl_ = nullptr;  // borrowed: lives in the tree
};

class HostDialog : public HostWindowBase {
 public:
  // 0 for an empty title.
  int SetTitle(const std::string& title);
  void SetSize(const Rect& rect) { size_ = rect; }
  void SetCentered(bool centered) { centered_ = centered; }
  // Opens the dialog over `owner` (which is disabled meanwhile) and runs a nested loop
  // until EndDialog; returns its value, or -1 when no window or loop could be had.
  int DoModal(WindowHandle owner);
  // Ends DoModal with `value` (the window closes when the loop returns).
  void EndDialog(int value);
  bool IsRunning() const { return running_; }
  // How many dialogs of this thread are inside DoModal now.
  static int RunningCount();

 protected:
  LResult OnMessage(std::uint32_t message, WParam wparam, LParam lparam, bool* handled) override;

 private:
  Rect size_;
  bool centered_ = false;
  std::string title_ = "HostDialog";
  WindowHandle owner_ = 0;
  bool running_ = false;
  bool ended_ = false;
  int result_ = 0;
};

// A HostWindow that redraws itself every 50 ms (timer 853) and tells its window
// listeners when it is gone. No screen uses it; it draws its tree like any host.
class LayeredHostWindow : public HostWindow {
 public:
  static constexpr std::uintptr_t kRedrawTimer = 853;
  ~LayeredHostWindow() override { DestroyWindow(); }

 protected:
  LResult OnMessage(std::uint32_t message, WParam wparam, LParam lparam, bool* handled) override;
  void OnFinalMessage() override;
};

// The host window of this process that is active (has the desktop's keyboard focus), or
// 0. Dialogs opened without an owner disable this one.
WindowHandle GetActiveHostWindow();

// Installs the window system of host windows for controls (done by the first host
// window; screens need not call it). False when no display can be opened.
bool InitHostWindows();

}  // namespace UIControl
