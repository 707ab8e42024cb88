// UIControlBase: a windowless control of a host window's tree: a rectangle computed by
// its layout rule from the parent's, children painted first to last and hit-tested last
// to first, a list of counted event handlers, and the mouse dispatch of the tree.
// UI thread only (the tree's building, layout and painting check it in debug builds).
// Controls are counted (RefCounted): the factory hands out one reference,
// a parent and its child hold one on each other, so a tree is freed by Detach() (the
// router calls it on the root when the window is destroyed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "base/owner_thread.h"
#include "base/ref_counted.h"
#include "uitoolkit/geometry.h"
#include "uitoolkit/layout_rule.h"
#include "uitoolkit/ui_event_handler.h"
#include "uitoolkit/window_messages.h"

namespace UIControl {

class UIHostWindowAdapter;

class UIControlBase : public RefCounted {
 public:
  UIControlBase();
  ~UIControlBase() override;

  // ---- tree, layout, painting
  virtual void SetHost(UIHostWindowAdapter* host);
  // Computes the rectangle from the rule inside `parent`, then OnLayout and the
  // children (last first). Mode 0: nothing changes; returns 0.
  virtual int Layout(const Rect& parent);
  // Paints the visible children into `dc` (client coordinates); every class calls it at
  // the end of its own painting. Nothing unless the window exists and is shown.
  virtual void Paint(cairo_t* dc);
  virtual Rect GetLayoutRect() const { return numbers_; }
  virtual LayoutRule* GetLayoutRule() { return &rule_; }
  virtual void SetLayoutRule(const LayoutRule& rule) { rule_ = rule; }
  // Parses a rule string; `numbers` null when none are given. Returns 1 for a rule.
  virtual int SetLayout(std::string_view rule, const Rect* numbers);
  int SetLayout(std::string_view rule, int left, int top, int right, int bottom) {
    Rect numbers{left, top, right, bottom};
    return SetLayout(rule, &numbers);
  }
  virtual Rect GetRect() const { return rect_; }

  // ---- flags
  virtual bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible) { visible_ = visible; }
  virtual bool AreChildrenShown() const { return childrenShown_; }
  virtual void ShowChildren(bool shown) { childrenShown_ = shown; }
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  virtual bool SetHovered(bool hovered);
  virtual bool IsHovered() const { return hovered_; }
  virtual bool IsHoveredInTree() const;

  // ---- invalidation (nothing before the window exists or after it is gone)
  virtual void Invalidate();
  virtual void InvalidateArea(const Rect& area);
  virtual void InvalidateWindow();
  virtual bool HitTest(Point point) const;

  // ---- life cycle and hooks
  virtual int OnCreate() { return 1; }
  virtual int Detach();
  virtual int OnWindowAttached(WindowHandle) { return 1; }
  virtual int OnLayout(const Rect&) { return 1; }
  virtual int OnShowWindow(bool show, int status);

  // ---- input
  virtual int OnMouseMove(WParam keys, int x, int y);
  virtual int OnLButtonDown(WParam keys, int x, int y);
  virtual int OnLButtonUp(WParam keys, int x, int y);
  virtual int OnMouseEnter();
  virtual int OnMouseLeave();
  virtual int OnKeyDown(int key, int repeat, int flags);
  // Window hit test at a client point: 1 with `*code` set when answered.
  virtual int OnNcHitTest(Point point, int* code);
  virtual int OnSetCursor(WindowHandle window, int hitTestCode, int mouseMessage);

  // ---- non-virtual
  // 0 for null or when this subtree already holds a control with the child's id.
  int AddChild(UIControlBase* child);
  UIControlBase* FindChild(int id) const;
  // First control named `name` in this subtree (this one included), depth first.
  UIControlBase* FindChildByName(std::string_view name);
  UIControlBase* GetParent() const { return parent_; }
  UIControlBase* GetRoot();
  UIHostWindowAdapter* GetHost() const { return host_; }
  WindowHandle GetHwnd() const { return window_; }
  int GetId() const { return id_; }
  int GetKind() const { return kind_; }
  const std::vector<UIControlBase*>& Children() const { return children_; }
  void SetName(std::string_view name) { name_ = name; }
  std::string GetName() const { return name_; }
  // 1-based position of `handler` (existing or appended); 0 for null.
  int AddEventHandler(IUIEventHandler* handler);
  // 1 when the slot held a handler (now released), else 0.
  int RemoveEventHandler(int position);
  void SetHitTestCode(int code) { hitTestCode_ = code; }
  int GetHitTestCode() const { return hitTestCode_; }
  void AttachWindow(WindowHandle window);
  int CountEventHandlers() const;

  // Set once by the factory.
  void SetIdentity(int id, int kind) {
    id_ = id;
    kind_ = kind;
  }

 protected:
  // True when the window handle names an existing, shown window.
  bool CanPaint() const;
  void PaintChildren(cairo_t* dc);
  // Calls `op` on every handler in list order; 1 when any returned non-zero.
  template <class Op>
  int CallHandlers(Op op);

  Rect rect_;

 private:
  template <class Op>
  int DispatchMouse(WParam keys,
                    int x,
                    int y,
                    Op handlerOp,
                    int (UIControlBase::*childOp)(WParam, int, int));
  bool ContainsId(int id) const;

  Rect numbers_;
  LayoutRule rule_;
  WindowHandle window_ = 0;
  UIHostWindowAdapter* host_ = nullptr;
  int id_ = 0;
  int kind_ = 0;
  std::vector<UIControlBase*> children_;
  UIControlBase* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  bool childrenShown_ = true;
  int hitTestCode_ = 0;
  bool hovered_ = false;
  std::string name_ = "Noset";
  std::vector<IUIEventHandler*> handlers_;
  OwnerThread owner_{"UIControlBase"};
};

template <class Op>
int UIControlBase::CallHandlers(Op op) {
  int handled = 0;
  // A handler may add handlers while it runs: iterate by index over a stable count.
  std::size_t count = handlers_.size();
  for (std::size_t i = 0; i < count && i < handlers_.size(); ++i) {
    if (IUIEventHandler* handler = handlers_[i]) {
      RefPtr<IUIEventHandler> keep(handler);
      if (op(handler))
        handled = 1;
    }
  }
  return handled;
}

}  // namespace UIControl
