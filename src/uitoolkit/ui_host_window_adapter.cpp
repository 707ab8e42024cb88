/*
 * Routes one host window's messages in a fixed order: keys and text to the keyboard client, then
 * the message filters, then a switch that drives the control tree. The root, hovered and capture
 * controls are held by counted references, while filters and the keyboard client are plain
 * pointers that must be unregistered before their objects die. Callbacks can re-enter the router,
 * so ProcessWindowMessage holds its own reference on the root and PaintTree keeps track of
 * nesting.
 */
#include "uitoolkit/ui_host_window_adapter.h"

#include <algorithm>

#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/kept_surface.h"
#include "uitoolkit/ui_control_base.h"
#include "uitoolkit/window_system.h"

namespace UIControl {

UIHostWindowAdapter::UIHostWindowAdapter(IHostWindow* owner) : owner_(owner) {}

UIHostWindowAdapter::~UIHostWindowAdapter() = default;

int UIHostWindowAdapter::SetRoot(UIControlBase* root) {
  root_ = RefPtr<UIControlBase>(root);
  if (root)
    root->SetHost(this);
  return 1;
}

void UIHostWindowAdapter::AddMessageFilter(IHostMessageFilter* filter) {
  if (filter)
    filters_.push_back(filter);
}

void UIHostWindowAdapter::RemoveMessageFilter(IHostMessageFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it != filters_.end())
    filters_.erase(it);
}

void UIHostWindowAdapter::SetCaptureControl(UIControlBase* control) {
  capture_ = RefPtr<UIControlBase>(control);
}

void UIHostWindowAdapter::SetHotControl(UIControlBase* control) {
  if (hot_.get() == control)
    return;
  hot_ = RefPtr<UIControlBase>(control);
}

void UIHostWindowAdapter::SetKeyboardClient(IKeyboardClient* client) {
  if (keyboard_ == client)
    return;
  IKeyboardClient* previous = keyboard_;
  // The new client is in place before the old one is told, so a ReleaseKeyboardClient call for the
  // old client from inside OnClientKillFocus finds no match and cannot clear the new focus.
  keyboard_ = client;
  if (previous)
    previous->OnClientKillFocus();
}

void UIHostWindowAdapter::ReleaseKeyboardClient(IKeyboardClient* client) {
  if (keyboard_ == client)
    keyboard_ = nullptr;
}

void UIHostWindowAdapter::EndHover() {
  // The local reference keeps the control alive through OnMouseLeave, even if a handler there
  // replaces or clears hot_.
  if (RefPtr<UIControlBase> hot = hot_) {
    hot->OnMouseLeave();
    hot_.reset();
  }
}

void UIHostWindowAdapter::PaintTree(WindowHandle window, WParam target) {
  int width = 0;
  int height = 0;
  if (!root_ || !WindowSystem().GetClientSize(window, &width, &height) || width <= 0 ||
      height <= 0) {
    return;
  }
  // The back buffer is kept while the window keeps its size and cleared to transparent
  // first: nothing of an earlier picture survives. A paint inside a paint (a control that
  // pumps messages) gets a buffer of its own: drawn into the outer paint's buffer, it would
  // wipe what the outer paint drew so far and leave its own picture under the rest.
  SurfacePtr nested;
  cairo_surface_t* buffer =
      KeepImageSurface(painting_ ? nested : backBuffer_, width, height, OnReuse::kClear);
  if (!buffer)
    return;
  {
    CairoPtr dc(cairo_create(buffer));
    // Only the outermost paint clears painting_: a nested one finds it true, so outer is false and
    // the last assignment leaves it true for the paint still running.
    const bool outer = !painting_;
    painting_ = true;
    root_->Paint(dc.get());
    painting_ = !outer;
  }
  cairo_surface_flush(buffer);
  if (auto* to = reinterpret_cast<cairo_t*>(target)) {
    cairo_save(to);
    // SOURCE overwrites the target, alpha included, so transparent pixels of the buffer replace
    // what was there instead of letting it show through.
    cairo_set_operator(to, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(to, buffer, 0, 0);
    cairo_rectangle(to, 0, 0, width, height);
    cairo_fill(to);
    cairo_restore(to);
  }
}

bool UIHostWindowAdapter::ProcessWindowMessage(WindowHandle window,
                                               std::uint32_t message,
                                               WParam wparam,
                                               LParam lparam,
                                               LResult* result) {
  // Keys and text belong to a focused text box before anybody else: the arrow keys
  // that turn pages elsewhere move nothing while the teacher types.
  if (IKeyboardClient* client = keyboard_) {
    int consumed = 0;
    if (message == kWmKeyDown)
      consumed = client->OnClientKeyDown(wparam);
    else if (message == kWmTextInput)
      consumed = client->OnClientTextInput(reinterpret_cast<const char*>(wparam));
    else if (message == kWmPreedit)
      consumed =
          client->OnClientPreedit(reinterpret_cast<const char*>(wparam), static_cast<int>(lparam));
    if (consumed) {
      *result = 0;
      return true;
    }
  }
  // The last filter added is asked first. The index is checked again because a filter may remove
  // filters while it runs: with three, if the call at index 2 removes two, index 1 is skipped and
  // the loop goes on at 0.
  for (std::size_t i = filters_.size(); i-- > 0;) {
    if (i < filters_.size() && filters_[i]->FilterMessage(window, message, wparam, lparam))
      return true;
  }
  // The tree may lose its last outside reference inside a handler (a screen that
  // rebuilds itself); keep it for the length of this message.
  RefPtr<UIControlBase> root = root_;
  switch (message) {
    case kWmCreate:
    case kWmInitDialog: {
      WindowHandle handle = owner_ ? owner_->GetHwnd() : window;
      if (root)
        root->AttachWindow(handle);
      *result = (message == kWmInitDialog && root && owner_) ? 1 : 0;
      return false;
    }
    case kWmKillFocus:
      SetKeyboardClient(nullptr);
      *result = 0;
      return false;
    case kWmDestroy:
      // The keyboard client hears of the loss while the tree is still whole. Hover and capture are
      // then dropped without a leave, and Detach comes last to undo the references between parents
      // and children.
      SetKeyboardClient(nullptr);
      hot_.reset();
      capture_.reset();
      if (root)
        root->Detach();
      *result = 0;
      return false;
    case kWmSize:
      if (root)
        root->Layout({0, 0, LowWord(lparam), HighWord(lparam)});
      *result = 0;
      return false;
    case kWmPaint:
      PaintTree(window, wparam);
      *result = 0;
      return true;
    case kWmEraseBkgnd:
      *result = 1;
      return true;
    case kWmShowWindow:
      if (root)
        root->OnShowWindow(wparam != 0, static_cast<int>(lparam));
      *result = 0;
      return false;
    case kWmSetCursor: {
      if (!root)
        return false;
      int answer =
          root->OnSetCursor(static_cast<WindowHandle>(wparam), LowWord(lparam), HighWord(lparam));
      *result = answer;
      return answer != 0;
    }
    case kWmNcHitTest: {
      if (!root)
        return false;
      // The message carries screen coordinates, signed because a monitor left of or above the
      // primary one gives negative values. The answer stays kHtClient unless a control sets
      // another.
      Point client =
          WindowSystem().ScreenToClient(window, {SignedLowWord(lparam), SignedHighWord(lparam)});
      int code = kHtClient;
      root->OnNcHitTest(client, &code);
      *result = code;
      return true;
    }
    case kWmKeyDown:
      if (root && root->CountEventHandlers() > 0)
        root->OnKeyDown(LowWord(static_cast<LParam>(wparam)), LowWord(lparam), HighWord(lparam));
      *result = 0;
      return false;
    case kWmMouseMove: {
      if (!root || root->CountEventHandlers() == 0)
        return false;
      // An x of -1 arrives as 0xFFFF; SignedLowWord gives -1 back, where LowWord would give 65535.
      // The old hover ends before the dispatch, so its control gets the leave before a handler can
      // make another one hot.
      Point point{SignedLowWord(lparam), SignedHighWord(lparam)};
      if (hot_ && !hot_->HitTest(point))
        EndHover();
      RefPtr<UIControlBase> target = capture_ ? capture_ : root;
      target->OnMouseMove(wparam, point.x, point.y);
      *result = 0;
      return false;
    }
    case kWmLButtonDown:
      if (root && root->CountEventHandlers() > 0)
        root->OnLButtonDown(wparam, SignedLowWord(lparam), SignedHighWord(lparam));
      *result = 0;
      return false;
    case kWmLButtonUp: {
      if (!root || root->CountEventHandlers() == 0)
        return false;
      RefPtr<UIControlBase> target = capture_ ? capture_ : root;
      target->OnLButtonUp(wparam, SignedLowWord(lparam), SignedHighWord(lparam));
      *result = 0;
      return false;
    }
    case kWmMouseLeave:
      EndHover();
      return false;
    default:
      return false;
  }
}

}  // namespace UIControl
