/*
 * Carries a text stroke from placing its box to its final text. Begin places and opens the box and
 * reports it to the owner, End refuses to finish while editing, and Commit clears that state so
 * that Draw omits the frame.
 */
#include "uitoolkit/edit_drawable.h"

#include "uitoolkit/drawable_control.h"

namespace UIControl {

EditDrawable::EditDrawable(DrawableControl* owner, std::uint32_t colorRef, int pixels)
    : owner_(owner), box_(colorRef, pixels) {
  // The colour arrives as 0x00BBGGRR, red in the low byte: 0x000000FF becomes opaque red.
  SetColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

int EditDrawable::Begin(Point p) {
  if (!PlaceTextBox(owner_->GetRect(), p, &placement_))
    return 0;
  origin_ = p;
  box_.SetSize(placement_.box.Width(), placement_.box.Height());
  placed_ = true;
  editing_ = true;
  // Comes last, so the owner finds the box already sized, placed and in editing state.
  owner_->OnTextBoxOpened(this);
  return 1;
}

int EditDrawable::End(Point) {
  return editing_ ? 0 : 1;
}

void EditDrawable::Commit() {
  editing_ = false;
  box_.SetPreedit({}, 0);
}

void EditDrawable::Draw(cairo_t* dc) {
  if (!placed_)
    return;
  if (editing_) {
    const Rect& f = placement_.frame;
    cairo_save(dc);
    cairo_set_source_rgba(dc, ((kTextBoxFrameColor >> 16) & 0xFF) / 255.0,
                          ((kTextBoxFrameColor >> 8) & 0xFF) / 255.0,
                          (kTextBoxFrameColor & 0xFF) / 255.0, 1.0);
    cairo_set_line_width(dc, kTextBoxFrameWidth);
    const double dots[] = {kTextBoxFrameWidth, kTextBoxFrameWidth};
    cairo_set_dash(dc, dots, 2, 0);
    cairo_rectangle(dc, f.left + 0.5, f.top + 0.5, f.Width(), f.Height());
    cairo_stroke(dc);
    cairo_restore(dc);
  }
  box_.Draw(dc, origin_, editing_);
}

}  // namespace UIControl
