// ComboBoxListControl (kind 21): a drop-down list. The closed box is the tree's: its
// background picture with the chosen item's text inside the margins; a click opens the
// native list of 25-pixel items under it, as wide as the box, each item's text from the
// box's left margin (the lit item in (49,162,253) with white text, the others white with
// (41,41,41) text; the current item is lit when the list opens, then the one under the
// mouse). Choosing an item selects it and tells the sink. Screens fill and read it with
// the four list operations. UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "uitoolkit/image_control.h"
#include "uitoolkit/text_painter.h"

namespace UIControl {

class ComboBoxListControl;

class IComboBoxListEvent {
 public:
  virtual ~IComboBoxListEvent() = default;
  // The sink reads the new selection itself (GetCurSel).
  virtual void OnSelectionChanged(ComboBoxListControl* combo) = 0;
};

inline constexpr int kComboError = -1;

class ComboBoxListControl : public UIControlBase {
 public:
  static constexpr int kItemHeight = 25;
  static constexpr int kFontPixels = 12;  // 9 points on a 96-dpi screen

  ComboBoxListControl();
  int OnCreate() override;

  // Ignored for an empty path or the current one.
  void SetBackgroundImage(std::string_view path);
  void SetMargins(int left, int top, int right, int bottom) {
    margins_ = {left, top, right, bottom};
  }
  // Borrowed; may be null.
  void SetEventSink(IComboBoxListEvent* sink) { sink_ = sink; }

  // ---- the list: index of the added item; the selected index or kComboError; false
  // for an index out of range.
  int AddString(std::string_view text);
  int SetCurSel(int index);
  int GetCurSel() const { return selected_; }
  bool GetLBText(int index, std::string* text) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  void ResetContent();

  // Opens the list (as a click does); false when it cannot open.
  bool OpenList();
  // What choosing item `index` in the open list does.
  void ChooseItem(int index);

  void Paint(cairo_t* dc) override;
  int OnLayout(const Rect& rect) override;
  int OnWindowAttached(WindowHandle window) override;
  void SetHost(UIHostWindowAdapter* host) override;

 private:
  RefPtr<ImageControl> background_;
  std::string backgroundPath_;
  Rect margins_;
  IComboBoxListEvent* sink_ = nullptr;
  std::vector<std::string> items_;
  int selected_ = kComboError;
};

}  // namespace UIControl
