// WebBrowserControl (kind 11): a web page over the control's rectangle, rendered by the
// platform's embedded browser as a native child view of the host window. The view is
// made on the first navigation once the control has a window; an address given before
// that waits and is loaded when the window is attached. Addresses shorter than five
// characters are ignored. Pages may not open new windows, save files, print, open
// choosers or ask for devices, and their process is killed past a memory limit (see
// platform/gtk/web_view.h); their cache and storage live in the data folder. The control
// paints nothing (the view covers it) and no children. UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uitoolkit/ui_control_base.h"

namespace platform::gtk {
class NativeWebView;
}

namespace UIControl {

class WebBrowserControl : public UIControlBase {
 public:
  WebBrowserControl();
  ~WebBrowserControl() override;

  // 0 for an address shorter than 5 characters or when the view cannot be made; 1 when
  // the load started or the address waits for the window.
  int Navigate(std::string_view address);
  const std::string& PendingAddress() const { return pending_; }
  bool HasView() const;
  // The address of the page on show or being loaded (empty without a view).
  std::string CurrentAddress() const;
  bool IsLoading() const;
  int RefusedWindows() const;

  void Paint(cairo_t* dc) override;
  void SetVisible(bool visible) override;
  int OnWindowAttached(WindowHandle window) override;
  int OnLayout(const Rect& rect) override;
  int OnShowWindow(bool show, int status) override;

 private:
  std::string pending_;
  std::unique_ptr<platform::gtk::NativeWebView> view_;
  bool created_ = false;
};

}  // namespace UIControl
