// The drawables of the drawing surface: one object per stroke, kept in drawing order and
// drawn again from their recorded points on every paint into the surface's transparent
// layer (points relative to the surface's top-left corner). Shapes are drawn without
// antialiasing, so their pixels are exactly the geometry below; the eraser clears the
// layer so the page underneath shows again. UI thread; owned by the surface.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "uitoolkit/geometry.h"

namespace UIControl {

class DrawableObjBase {
 public:
  static constexpr std::uint32_t kOpaqueRed = 0xFFFF0000;

  virtual ~DrawableObjBase() = default;
  // Colour = opaque (r, g, b); returns it as ARGB.
  virtual std::uint32_t SetColor(int r, int g, int b);
  // 1 when the stroke has begun; 0 when it cannot (the surface drops the drawable).
  virtual int Begin(Point) { return 1; }
  // 1 when the stroke is finished; 0 keeps it going (an open text box).
  virtual int End(Point) { return 1; }
  virtual void Move(Point) {}
  // Draws into the layer; `dc` has antialiasing off and the source operator OVER.
  virtual void Draw(cairo_t*) {}

  std::uint32_t color() const { return color_; }

 protected:
  void SetSource(cairo_t* dc) const;

 private:
  std::uint32_t color_ = kOpaqueRed;
};

// Lines of width 3 between consecutive points; nothing for a single click.
class PencilDrawable : public DrawableObjBase {
 public:
  int Begin(Point p) override;
  int End(Point p) override;
  void Move(Point p) override;
  void Draw(cairo_t* dc) override;
  const std::vector<Point>& points() const { return points_; }

 private:
  std::vector<Point> points_;
};

// Clears 20 × 20 squares: centred on a single click; along a drag, anchored by their
// top-left corner on the path (every 10 pixels down a vertical step, every 2 pixels
// across otherwise).
class EraserDrawable : public DrawableObjBase {
 public:
  static constexpr int kSize = 20;
  int Begin(Point p) override;
  int End(Point p) override;
  void Move(Point p) override;
  void Draw(cairo_t* dc) override;
  // The squares' top-left corners, in drawing order.
  std::vector<Point> Squares() const;

 private:
  std::vector<Point> points_;
};

// Base of the shapes spanned by a start and an end point.
class TwoPointDrawable : public DrawableObjBase {
 public:
  int Begin(Point p) override;
  int End(Point p) override;
  void Move(Point p) override;
  Point start() const { return start_; }
  Point end() const { return end_; }

 protected:
  // Left and top the smaller coordinates, width and height the distances.
  Rect Span() const;

  Point start_;
  Point end_;
};

// A wedge from the start widening to 4 pixels, then a head 10 wide and 10 long; at
// least 10 long. A click (start = end) has no direction and draws nothing.
class ArrowDrawable : public TwoPointDrawable {
 public:
  void Draw(cairo_t* dc) override;
  // The six corners of the outline; empty for a click.
  std::vector<Point> Outline() const;
};

// Outline of width 2 of the rectangle spanned by start and end, either way round.
class RectangleDrawable : public TwoPointDrawable {
 public:
  void Draw(cairo_t* dc) override;
};

// Outline of width 2 of the ellipse inside that rectangle.
class EllipseDrawable : public TwoPointDrawable {
 public:
  void Draw(cairo_t* dc) override;
};

}  // namespace UIControl
