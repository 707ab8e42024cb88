// EditDrawable: the text tool's stroke: a text box opened where the teacher clicked,
// typed into while it has the keyboard focus, committed when the focus goes elsewhere
// and drawn from then on from its text. UI thread; owned by its drawing surface, which
// it borrows.
#pragma once

#include <cstdint>

#include "uitoolkit/drawable_obj.h"
#include "uitoolkit/text_box.h"

namespace UIControl {

class DrawableControl;

class EditDrawable : public DrawableObjBase {
 public:
  EditDrawable(DrawableControl* owner, std::uint32_t colorRef, int pixels);

  // Opens the box at `p`; 0 when no box fits there (the bottom of the surface).
  int Begin(Point p) override;
  // 0 while the box is open: the stroke ends when the text is committed.
  int End(Point p) override;
  void Draw(cairo_t* dc) override;

  bool editing() const { return editing_; }
  // The text is final; the frame, the composition and the caret go.
  void Commit();
  TextBox& box() { return box_; }
  const TextBoxPlacement& placement() const { return placement_; }
  Point origin() const { return origin_; }

 private:
  DrawableControl* owner_;
  TextBox box_;
  TextBoxPlacement placement_;
  Point origin_;
  bool placed_ = false;
  bool editing_ = false;
};

}  // namespace UIControl
