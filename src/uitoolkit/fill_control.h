// FillControl (kind 15): an opaque rectangle of one colour; ColorLineControl (kind 16):
// a line from the rectangle's top-left to its bottom-right corner (a horizontal line is
// a rectangle with equal top and bottom). UI thread.
#pragma once

#include "uitoolkit/text_painter.h"
#include "uitoolkit/ui_control_base.h"

namespace UIControl {

class FillControl : public UIControlBase {
 public:
  // The alpha is kept for callers that read it; the fill is always opaque.
  void SetColor(int r, int g, int b, int alpha = 255) {
    color_ = Color(r, g, b);
    alpha_ = alpha;
  }
  Color GetColor() const { return color_; }
  int GetAlpha() const { return alpha_; }
  void Paint(cairo_t* dc) override;

 private:
  Color color_{255, 255, 255};
  int alpha_ = 255;
};

class ColorLineControl : public UIControlBase {
 public:
  void SetColor(int r, int g, int b) { color_ = Color(r, g, b); }
  void SetLineWidth(double width) { width_ = width; }
  void Paint(cairo_t* dc) override;

 private:
  Color color_{255, 255, 255};
  double width_ = 1.0;
};

}  // namespace UIControl
