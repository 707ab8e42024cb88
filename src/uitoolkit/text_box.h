// TextBox: the windowless text box of the drawing surface's text tool: where it opens
// (PlaceTextBox), the text typed into it with the input method's composition, and its
// picture: the text wrapped to the box's width in the box's font and colour, clipped to
// the box (scrolled so the last line stays in view). The same layout draws the text
// while it is typed and after it is committed, so nothing that covers the box on the
// screen (a candidate window, a drop-down) gets into the annotation. UI thread.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "uitoolkit/geometry.h"

namespace UIControl {

struct TextBoxPlacement {
  Rect box;    // window coordinates
  Rect frame;  // relative to the surface: the dotted frame around the box
};

inline constexpr int kTextBoxMaxWidth = 400;
inline constexpr int kTextBoxMaxHeight = 300;
inline constexpr int kTextBoxFrameWidth = 3;
inline constexpr std::uint32_t kTextBoxFrameColor = 0xFF54C6E2;

// The box for a click at `point` (relative to the surface) of a surface at `surface`
// (window coordinates): from the click to 3 pixels inside the right edge and 78 above
// the bottom, at most 400 × 300. False when that box or its frame is empty.
bool PlaceTextBox(const Rect& surface, Point point, TextBoxPlacement* out);

class TextBox {
 public:
  // `colorRef` is 0x00BBGGRR; `pixels` the font's height.
  TextBox(std::uint32_t colorRef, int pixels) : colorRef_(colorRef), pixels_(pixels) {}

  // Width and height of the area the text wraps and clips to.
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void Insert(std::string_view text);
  void NewLine() { text_ += '\n'; }
  // Removes the last character (a whole UTF-8 sequence).
  void Backspace();
  void SetPreedit(std::string_view text, int cursorByte);
  const std::string& text() const { return text_; }
  const std::string& preedit() const { return preedit_; }
  std::uint32_t colorRef() const { return colorRef_; }
  int pixels() const { return pixels_; }

  // Draws the text with its top-left corner at `origin`, wrapped to the width and
  // clipped to the box there; with `caret` the composition (underlined) and the caret.
  void Draw(cairo_t* dc, Point origin, bool caret) const;
  // Where the caret is, relative to the origin (for the candidate window).
  Rect CaretRect(cairo_t* measure) const;

 private:
  std::string text_;
  std::string preedit_;
  int preeditCursor_ = 0;
  std::uint32_t colorRef_;
  int pixels_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace UIControl
