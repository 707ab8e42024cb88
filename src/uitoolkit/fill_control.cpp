#include "uitoolkit/fill_control.h"

namespace UIControl {

void FillControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  if (!rect_.IsEmpty()) {
    cairo_save(dc);
    SetSourceColor(dc, color_);
    cairo_rectangle(dc, rect_.left, rect_.top, rect_.Width(), rect_.Height());
    cairo_fill(dc);
    cairo_restore(dc);
  }
  PaintChildren(dc);
}

void ColorLineControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  cairo_save(dc);
  SetSourceColor(dc, color_);
  cairo_set_line_width(dc, width_);
  cairo_set_antialias(dc, CAIRO_ANTIALIAS_NONE);
  // A one-pixel pen covers the pixel row of its coordinate, ending before the last
  // point as the platform's line drawing does.
  double offset = 0.5;
  cairo_move_to(dc, rect_.left + (rect_.left == rect_.right ? offset : 0),
                rect_.top + (rect_.top == rect_.bottom ? offset : 0));
  cairo_line_to(dc, rect_.right + (rect_.left == rect_.right ? offset : 0),
                rect_.bottom + (rect_.top == rect_.bottom ? offset : 0));
  cairo_stroke(dc);
  cairo_restore(dc);
  PaintChildren(dc);
}

}  // namespace UIControl
