// CheckboxControl (kind 4) and RadioButtonControl (kind 8): a box picture per state
// (normal, hover, pressed, disabled), a check-mark picture while checked, and a text to
// the right. A press flips a check box; a radio button is set by its owner. UI thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

namespace UIControl {

class CheckboxControl : public UIControlBase {
 public:
  int OnCreate() override;

  void SetText(std::string_view text);
  std::string GetText() const { return text_; }
  // state 0..3
  int SetBoxImage(int state, std::string_view path);
  int SetCheckImage(std::string_view path);
  // 1 (and invalidated) when the flag changed.
  int SetChecked(bool checked);
  bool IsChecked() const { return checked_; }
  void SetBoxSize(int pixels) { boxSize_ = pixels; }
  int GetBoxSize() const { return boxSize_; }
  int GetState() const { return state_; }
  void SetState(int state);
  TextControl* TextPart();

  // What a press does to the checked flag (a check box flips it).
  virtual void OnPressed() { SetChecked(!checked_); }

  void Paint(cairo_t* dc) override;
  int OnLayout(const Rect& rect) override;
  int OnWindowAttached(WindowHandle window) override;
  void SetHost(UIHostWindowAdapter* host) override;

 protected:
  // Left offset of the text from the control's left edge.
  virtual int TextOffset() const { return boxSize_ + 2; }
  RefPtr<ImageControl> MakePart(const char* name);

  bool checked_ = false;
  int state_ = 0;
  int boxSize_ = 16;
  std::string text_;
  std::array<std::string, 5> images_;  // box for states 0..3, then the check mark
  RefPtr<TextControl> textPart_;
  RefPtr<ImageControl> checkPart_;
  RefPtr<ImageControl> boxPart_;
};

class RadioButtonControl : public CheckboxControl {
 public:
  void OnPressed() override {}

 protected:
  int TextOffset() const override { return 18; }
};

}  // namespace UIControl
