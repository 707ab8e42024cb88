/*
 * Ties a native browser view to a control's rectangle, visibility and window. The view object
 * exists from construction, but it is attached to the window only by the first Navigate that finds
 * a handle; until then pending_ keeps the latest address, and created_ holds back bounds updates.
 */
#include "uitoolkit/web_browser_control.h"

#include "base/app_paths.h"
#include "platform/gtk/web_view.h"

namespace UIControl {

// The page's cache and storage stay in the program's data folder.
WebBrowserControl::WebBrowserControl()
    : view_(std::make_unique<platform::gtk::NativeWebView>(DataFolder() + "/web")) {}

WebBrowserControl::~WebBrowserControl() = default;

int WebBrowserControl::Navigate(std::string_view address) {
  if (address.size() < 5)
    return 0;
  if (!GetHwnd()) {
    pending_ = address;
    return 1;
  }
  if (!created_) {
    // Layouts that ran before this point did not reach the view, so it starts from the current
    // rect_. On failure created_ stays false and the next Navigate tries again.
    if (!view_->Attach(GetHwnd(), rect_.left, rect_.top, rect_.Width(), rect_.Height()))
      return 0;
    created_ = true;
  }
  return view_->Load(std::string(address)) ? 1 : 0;
}

bool WebBrowserControl::HasView() const {
  return created_;
}

std::string WebBrowserControl::CurrentAddress() const {
  return view_->Address();
}

bool WebBrowserControl::IsLoading() const {
  return view_->IsLoading();
}

int WebBrowserControl::RefusedWindows() const {
  return view_->RefusedWindows();
}

void WebBrowserControl::Paint(cairo_t*) {}

void WebBrowserControl::SetVisible(bool visible) {
  view_->SetVisible(visible);
  UIControlBase::SetVisible(visible);
}

int WebBrowserControl::OnWindowAttached(WindowHandle window) {
  if (window && !pending_.empty()) {
    // Moved out first because Navigate writes pending_ again if GetHwnd() is still 0.
    std::string address = std::move(pending_);
    pending_.clear();
    Navigate(address);
  }
  return 1;
}

int WebBrowserControl::OnLayout(const Rect& rect) {
  if (created_)
    view_->SetBounds(rect.left, rect.top, rect.Width(), rect.Height());
  return 1;
}

int WebBrowserControl::OnShowWindow(bool show, int status) {
  // A control hidden by SetVisible(false) stays hidden when its window is shown.
  view_->SetVisible(IsVisible() && show);
  return UIControlBase::OnShowWindow(show, status);
}

}  // namespace UIControl
