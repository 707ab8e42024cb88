/*
 * Draws the text first, then the children on top of it.
 */
#include "uitoolkit/text_control.h"

namespace UIControl {

void TextControl::Paint(cairo_t* dc) {
  if (text_.empty() || !CanPaint())
    return;
  DrawTextLine(dc, rect_, text_, style_);
  PaintChildren(dc);
}

}  // namespace UIControl
