/*
 * Keeps a tree of controls and carries layout, painting, hit tests and events through it. From
 * AddChild on, parent and child hold references on each other, so Detach must break these ties
 * before a tree can be freed. Painting runs from the first child to the last, mouse events and hit
 * tests from the last to the first, so the child drawn on top is asked first.
 * DefaultUIEventHandler::OnMouseMove moves the hover flags, which OnSetCursor then follows instead
 * of a position. AddChild passes on neither host nor window; SetHost and AttachWindow have to do
 * that.
 */
#include "uitoolkit/ui_control_base.h"

#include "uitoolkit/ui_host_window_adapter.h"
#include "uitoolkit/window_system.h"

namespace UIControl {

UIControlBase::UIControlBase() = default;

UIControlBase::~UIControlBase() {
  // A tree is normally taken apart by Detach(); a control freed without it (never
  // attached to a parent, or its last reference dropped by a screen) still gives back
  // what it holds.
  Detach();
}

void UIControlBase::SetHost(UIHostWindowAdapter* host) {
  host_ = host;
  for (UIControlBase* child : children_)
    child->SetHost(host);
}

int UIControlBase::Layout(const Rect& parent) {
  owner_.Check("Layout");
  Rect rect;
  // When the rule gives no rectangle, this control and everything below it keep their old places.
  if (!ApplyLayoutRule(rule_, numbers_, parent, &rect))
    return 0;
  rect_ = rect;
  OnLayout(rect_);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    (*it)->Layout(rect_);
  return 1;
}

bool UIControlBase::CanPaint() const {
  IWindowSystem& system = WindowSystem();
  return window_ != 0 && system.IsWindow(window_) && system.IsWindowVisible(window_);
}

void UIControlBase::PaintChildren(cairo_t* dc) {
  if (!childrenShown_)
    return;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    UIControlBase* child = children_[i];
    if (child->IsVisible())
      child->Paint(dc);
  }
}

void UIControlBase::Paint(cairo_t* dc) {
  owner_.Check("Paint");
  if (!CanPaint())
    return;
  PaintChildren(dc);
}

int UIControlBase::SetLayout(std::string_view rule, const Rect* numbers) {
  rule_ = ParseLayoutRule(rule, numbers != nullptr);
  if (rule_.mode == kLayoutAbsolute || rule_.mode == kLayoutRelative)
    numbers_ = *numbers;
  return rule_.mode != kLayoutNone;
}

void UIControlBase::SetEnabled(bool enabled) {
  if (enabled_ == enabled)
    return;
  enabled_ = enabled;
  Invalidate();
}

// Changes the flag alone: no handler runs and the host's hot control stays as it is, unlike in
// OnMouseEnter and OnMouseLeave.
bool UIControlBase::SetHovered(bool hovered) {
  bool previous = hovered_;
  hovered_ = hovered;
  return previous;
}

bool UIControlBase::IsHoveredInTree() const {
  if (hovered_)
    return true;
  for (UIControlBase* child : children_) {
    if (child->IsHoveredInTree())
      return true;
  }
  return false;
}

void UIControlBase::Invalidate() {
  if (window_ && WindowSystem().IsWindow(window_))
    WindowSystem().InvalidateRect(window_, &rect_, false);
}

void UIControlBase::InvalidateArea(const Rect& area) {
  if (window_ && WindowSystem().IsWindow(window_))
    WindowSystem().InvalidateRect(window_, &area, true);
}

void UIControlBase::InvalidateWindow() {
  IWindowSystem& system = WindowSystem();
  int width = 0;
  int height = 0;
  if (window_ && system.IsWindow(window_) && system.GetClientSize(window_, &width, &height)) {
    Rect all{0, 0, width, height};
    system.InvalidateRect(window_, &all, false);
  }
}

bool UIControlBase::HitTest(Point point) const {
  return visible_ && rect_.Contains(point);
}

int UIControlBase::Detach() {
  // The list is emptied first, so a call that comes back here during the releases finds nothing to
  // release twice. Each child's Detach gives back its reference on this control, then Release
  // gives back this control's reference on the child.
  std::vector<UIControlBase*> children;
  children.swap(children_);
  for (UIControlBase* child : children) {
    child->Detach();
    child->Release();
  }
  std::vector<IUIEventHandler*> handlers;
  handlers.swap(handlers_);
  for (IUIEventHandler* handler : handlers) {
    if (handler)
      handler->Release();
  }
  if (UIControlBase* parent = parent_) {
    parent_ = nullptr;
    parent->Release();
  }
  return 1;
}

int UIControlBase::OnShowWindow(bool show, int status) {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    (*it)->OnShowWindow(show, status);
  return 1;
}

// A child is asked only if it or something below it has a handler, so a plain picture does not
// keep the mouse from what lies under it. Coordinates go down unchanged, and the first nonzero
// answer ends the search; this control's own handlers come last.
template <class Op>
int UIControlBase::DispatchMouse(WParam keys,
                                 int x,
                                 int y,
                                 Op handlerOp,
                                 int (UIControlBase::*childOp)(WParam, int, int)) {
  if (!visible_ || !enabled_)
    return 0;
  // A handler may drop the last other reference on this control, which is still needed below.
  RefPtr<UIControlBase> keepThis(this);
  // With three children, if the call on index 2 leaves only one, index 1 is skipped and index 0 is
  // still asked.
  for (std::size_t i = children_.size(); i-- > 0;) {
    if (i >= children_.size())
      continue;  // a handler took children away
    UIControlBase* child = children_[i];
    if (child->CountEventHandlers() > 0 && child->HitTest({x, y})) {
      RefPtr<UIControlBase> keep(child);
      if ((child->*childOp)(keys, x, y))
        return 1;
    }
  }
  return CallHandlers([&](IUIEventHandler* h) { return handlerOp(h, this, keys, x, y); });
}

int UIControlBase::OnMouseMove(WParam keys, int x, int y) {
  return DispatchMouse(
      keys, x, y,
      [](IUIEventHandler* h, UIControlBase* c, WParam k, int px, int py) {
        return h->OnMouseMove(c, k, px, py);
      },
      &UIControlBase::OnMouseMove);
}

int UIControlBase::OnLButtonDown(WParam keys, int x, int y) {
  return DispatchMouse(
      keys, x, y,
      [](IUIEventHandler* h, UIControlBase* c, WParam k, int px, int py) {
        return h->OnLButtonDown(c, k, px, py);
      },
      &UIControlBase::OnLButtonDown);
}

int UIControlBase::OnLButtonUp(WParam keys, int x, int y) {
  return DispatchMouse(
      keys, x, y,
      [](IUIEventHandler* h, UIControlBase* c, WParam k, int px, int py) {
        return h->OnLButtonUp(c, k, px, py);
      },
      &UIControlBase::OnLButtonUp);
}

int UIControlBase::OnMouseEnter() {
  if (hovered_)
    return 0;
  // Set before the handlers run, so an enter call from inside one returns at once.
  hovered_ = true;
  if (host_)
    host_->SetHotControl(this);
  return CallHandlers([&](IUIEventHandler* h) { return h->OnMouseEnter(this); });
}

int UIControlBase::OnMouseLeave() {
  if (!IsHoveredInTree())
    return 0;
  // Only a descendant has the hover: each branch is asked to end it, and the result is 0 even when
  // a handler below ran.
  if (!hovered_) {
    for (std::size_t i = children_.size(); i-- > 0;) {
      if (i < children_.size())
        children_[i]->OnMouseLeave();
    }
    return 0;
  }
  RefPtr<UIControlBase> keepThis(this);
  // Flag and hot control are cleared first, so handlers already see the control as left.
  hovered_ = false;
  if (host_)
    host_->SetHotControl(nullptr);
  return CallHandlers([&](IUIEventHandler* h) { return h->OnMouseLeave(this); });
}

int UIControlBase::OnKeyDown(int, int, int) {
  return 0;
}

int UIControlBase::OnNcHitTest(Point point, int* code) {
  for (std::size_t i = children_.size(); i-- > 0;) {
    UIControlBase* child = children_[i];
    if (!child->HitTest(point))
      continue;
    int childCode = kHtClient;
    if (child->OnNcHitTest(point, &childCode)) {
      *code = childCode;
      return 1;
    }
  }
  // Without a code of its own and without a handler in its tree the control lets the point
  // through, so a sibling below can answer; with a handler alone it reports kHtClient.
  if (hitTestCode_ == 0 && CountEventHandlers() == 0)
    return 0;
  *code = hitTestCode_ != 0 ? hitTestCode_ : kHtClient;
  return 1;
}

int UIControlBase::OnSetCursor(WindowHandle window, int hitTestCode, int mouseMessage) {
  if (!visible_)
    return 0;
  for (std::size_t i = children_.size(); i-- > 0;) {
    UIControlBase* child = children_[i];
    if (child->CountEventHandlers() > 0 && child->IsHoveredInTree() &&
        child->OnSetCursor(window, hitTestCode, mouseMessage)) {
      return 1;
    }
  }
  return CallHandlers(
      [&](IUIEventHandler* h) { return h->OnSetCursor(this, hitTestCode, mouseMessage); });
}

bool UIControlBase::ContainsId(int id) const {
  for (UIControlBase* child : children_) {
    if (child->id_ == id || child->ContainsId(id))
      return true;
  }
  return false;
}

int UIControlBase::AddChild(UIControlBase* child) {
  owner_.Check("AddChild");
  // Only the child's own id is compared, so a subtree built beforehand needs ids that are unique
  // here too.
  if (!child || child == this || ContainsId(child->id_))
    return 0;
  AddRef();  // the child's reference on its new parent
  if (UIControlBase* old = child->parent_) {
    // Leaving an earlier parent: that parent's list no longer holds the child.
    auto& siblings = old->children_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (*it == child) {
        siblings.erase(it);
        child->Release();
        break;
      }
    }
    old->Release();
  }
  child->parent_ = this;
  child->AddRef();
  children_.push_back(child);
  return 1;
}

// Goes depth first: one child's whole subtree comes before the next child. Unlike FindChildByName
// it does not test this control itself.
UIControlBase* UIControlBase::FindChild(int id) const {
  for (UIControlBase* child : children_) {
    if (child->id_ == id)
      return child;
    if (UIControlBase* found = child->FindChild(id))
      return found;
  }
  return nullptr;
}

UIControlBase* UIControlBase::FindChildByName(std::string_view name) {
  if (name_ == name)
    return this;
  for (UIControlBase* child : children_) {
    if (UIControlBase* found = child->FindChildByName(name))
      return found;
  }
  return nullptr;
}

UIControlBase* UIControlBase::GetRoot() {
  UIControlBase* control = this;
  while (control->parent_)
    control = control->parent_;
  return control;
}

// Returns a position counted from 1, the same one again for a handler already in the list.
int UIControlBase::AddEventHandler(IUIEventHandler* handler) {
  if (!handler)
    return 0;
  for (std::size_t i = 0; i < handlers_.size(); ++i) {
    if (handlers_[i] == handler)
      return static_cast<int>(i + 1);
  }
  handler->AddRef();
  handlers_.push_back(handler);
  return static_cast<int>(handlers_.size());
}

int UIControlBase::RemoveEventHandler(int position) {
  if (position < 1 || position > static_cast<int>(handlers_.size()))
    return 0;
  IUIEventHandler*& slot = handlers_[position - 1];
  if (!slot)
    return 0;
  IUIEventHandler* handler = slot;
  // The slot stays as a null so that later positions remain valid: of three handlers, removing 2
  // leaves the third at 3, and the next one added gets 4.
  slot = nullptr;
  handler->Release();
  return 1;
}

void UIControlBase::AttachWindow(WindowHandle window) {
  window_ = window;
  OnWindowAttached(window);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    (*it)->AttachWindow(window);
}

// Counts the whole tree, so a container without handlers still receives the mouse for the controls
// in it.
int UIControlBase::CountEventHandlers() const {
  int count = 0;
  for (IUIEventHandler* handler : handlers_) {
    if (handler)
      ++count;
  }
  for (UIControlBase* child : children_)
    count += child->CountEventHandlers();
  return count;
}

int DefaultUIEventHandler::OnMouseMove(UIControlBase* control, WParam, int, int) {
  if (!control->IsVisible() || !control->IsEnabled())
    return 0;
  if (control->IsHovered())
    return 1;
  // Leaving from the root clears the old hover wherever it is. After OnMouseEnter it would clear
  // the new one as well.
  control->GetRoot()->OnMouseLeave();
  control->OnMouseEnter();
  return 1;
}

}  // namespace UIControl
