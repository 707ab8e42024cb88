// TextControl (kind 2): one line of text in its rectangle, placed by the alignment bits.
// Setters change the look only; the caller invalidates. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "uitoolkit/text_painter.h"
#include "uitoolkit/ui_control_base.h"

namespace UIControl {

class TextControl : public UIControlBase {
 public:
  void SetText(std::string_view text) {
    if (text_ != text)
      text_ = text;
  }
  std::string GetText() const { return text_; }
  void SetTextColor(int r, int g, int b) { style_.color = Color(r, g, b); }
  Color GetTextColor() const { return style_.color; }
  void SetFontHeight(int pixels) { style_.pixelHeight = pixels; }
  void SetFontFace(std::string_view face) { style_.face = face; }
  // Bits are ORed in and never cleared.
  void AddAlignment(unsigned bits) { style_.alignment |= bits; }
  unsigned GetAlignment() const { return style_.alignment; }
  void SetUnderline(bool underline) { style_.underline = underline; }
  bool GetUnderline() const { return style_.underline; }
  // A text wider than the rectangle ends in "…" (GetText still gives all of it).
  void SetEllipsize(bool ellipsize) { style_.ellipsize = ellipsize; }

  // Nothing at all (not even children) while the text is empty.
  void Paint(cairo_t* dc) override;

 private:
  std::string text_;
  TextStyle style_;
};

}  // namespace UIControl
