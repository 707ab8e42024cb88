// TextlinkControl (kind 12): a text that underlines itself while the mouse is over it
// and shows the hand cursor; its colour follows the enabled flag. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "uitoolkit/text_control.h"

namespace UIControl {

class TextlinkControl : public UIControlBase {
 public:
  int OnCreate() override;

  void SetNormalColor(int r, int g, int b) { normal_ = Color(r, g, b); }
  void SetDisabledColor(int r, int g, int b) { disabled_ = Color(r, g, b); }
  void SetText(std::string_view text);
  std::string GetText() const { return text_; }
  void AddAlignment(unsigned bits);
  void SetFontHeight(int pixels);
  void SetKeepUnderline(bool keep) { keepUnderline_ = keep; }
  bool KeepsUnderline() const { return keepUnderline_; }
  TextControl* TextPart();

  void SetEnabled(bool enabled) override;
  void Paint(cairo_t* dc) override;
  int OnLayout(const Rect& rect) override;
  int OnWindowAttached(WindowHandle window) override;
  void SetHost(UIHostWindowAdapter* host) override;

 private:
  RefPtr<TextControl> part_;
  Color normal_;
  Color disabled_;
  std::string text_;
  bool keepUnderline_ = false;
};

}  // namespace UIControl
