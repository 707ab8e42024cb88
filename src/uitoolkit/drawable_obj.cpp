/*
 * Records the points of a mouse stroke and turns them into cairo drawing. Begin, Move and End only
 * store points, and the geometry is worked out again in Draw, so a stroke can be painted while it
 * is still going and any number of times afterwards. The freehand strokes keep each point they are
 * given, while the two-point shapes keep just the start and the latest end. Pen, colour and
 * operator changes sit between cairo_save and cairo_restore, so that one drawable's settings do
 * not reach the next on the same context.
 */
#include "uitoolkit/drawable_obj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace UIControl {

std::uint32_t DrawableObjBase::SetColor(int r, int g, int b) {
  // Each component is cut to its low byte, so 256 becomes 0 instead of spilling into the
  // neighbouring channel. SetColor(255, 128, 0) gives 0xFFFF8000.
  color_ = 0xFF000000u | (static_cast<std::uint32_t>(r & 0xFF) << 16) |
           (static_cast<std::uint32_t>(g & 0xFF) << 8) | static_cast<std::uint32_t>(b & 0xFF);
  return color_;
}

void DrawableObjBase::SetSource(cairo_t* dc) const {
  cairo_set_source_rgba(dc, ((color_ >> 16) & 0xFF) / 255.0, ((color_ >> 8) & 0xFF) / 255.0,
                        (color_ & 0xFF) / 255.0, ((color_ >> 24) & 0xFF) / 255.0);
}

// ---- pencil

int PencilDrawable::Begin(Point p) {
  points_.push_back(p);
  return 1;
}

int PencilDrawable::End(Point p) {
  points_.push_back(p);
  return 1;
}

void PencilDrawable::Move(Point p) {
  points_.push_back(p);
}

void PencilDrawable::Draw(cairo_t* dc) {
  // A press and a release at one place is two equal points: still no line.
  bool moved = false;
  // Comparing with the first point is enough: if none differs from it, all are equal.
  for (std::size_t i = 1; i < points_.size() && !moved; ++i)
    moved = !(points_[i] == points_[0]);
  if (points_.size() < 2 || !moved)
    return;
  cairo_save(dc);
  SetSource(dc);
  cairo_set_line_width(dc, 3);
  cairo_set_line_cap(dc, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(dc, CAIRO_LINE_JOIN_ROUND);
  // Odd widths: the centre of a pixel is at its coordinate + 0.5.
  cairo_move_to(dc, points_[0].x + 0.5, points_[0].y + 0.5);
  for (std::size_t i = 1; i < points_.size(); ++i)
    cairo_line_to(dc, points_[i].x + 0.5, points_[i].y + 0.5);
  cairo_stroke(dc);
  cairo_restore(dc);
}

// ---- eraser

int EraserDrawable::Begin(Point p) {
  points_.push_back(p);
  return 1;
}

int EraserDrawable::End(Point p) {
  points_.push_back(p);
  return 1;
}

void EraserDrawable::Move(Point p) {
  points_.push_back(p);
}

std::vector<Point> EraserDrawable::Squares() const {
  std::vector<Point> squares;
  if (points_.empty())
    return squares;
  // A click is the press and the release at one place.
  bool click = std::all_of(points_.begin(), points_.end(),
                           [&](const Point& p) { return p == points_.front(); });
  if (click) {
    // Half the size is taken off to centre the square: a click at (50, 40) gives the corner (40,
    // 30).
    squares.push_back({points_[0].x - kSize / 2, points_[0].y - kSize / 2});
    return squares;
  }
  for (std::size_t i = 1; i < points_.size(); ++i) {
    Point p0 = points_[i - 1];
    Point p1 = points_[i];
    // Vertical steps need their own branch because the other one divides by the x distance. From y
    // 0 to 25 the corners fall at 0, 10 and 20, and the 20-pixel squares overlap.
    if (p0.x == p1.x) {
      for (int y = std::min(p0.y, p1.y); y <= std::max(p0.y, p1.y); y += 10)
        squares.push_back({p0.x, y});
    } else {
      // Runs left to right whichever way the drag went; the signs cancel in the division. From
      // (10, 5) to (4, 2), x = 6 gives 5 + (-3 * -4) / -6 = 3.
      for (int x = std::min(p0.x, p1.x); x <= std::max(p0.x, p1.x); x += 2) {
        // Integer arithmetic, the division truncating.
        int y = p0.y + (p1.y - p0.y) * (x - p0.x) / (p1.x - p0.x);
        squares.push_back({x, y});
      }
    }
  }
  return squares;
}

void EraserDrawable::Draw(cairo_t* dc) {
  std::vector<Point> squares = Squares();
  if (squares.empty())
    return;
  cairo_save(dc);
  cairo_set_operator(dc, CAIRO_OPERATOR_CLEAR);
  for (const Point& s : squares)
    cairo_rectangle(dc, s.x, s.y, kSize, kSize);
  // The squares form one path and wind the same way, so under cairo's default winding rule their
  // overlaps are cleared too. An even-odd rule would leave holes there.
  cairo_fill(dc);
  cairo_restore(dc);
}

// ---- two-point shapes

int TwoPointDrawable::Begin(Point p) {
  start_ = end_ = p;
  return 1;
}

int TwoPointDrawable::End(Point p) {
  end_ = p;
  return 1;
}

void TwoPointDrawable::Move(Point p) {
  end_ = p;
}

Rect TwoPointDrawable::Span() const {
  int left = std::min(start_.x, end_.x);
  int top = std::min(start_.y, end_.y);
  return {left, top, left + std::abs(end_.x - start_.x), top + std::abs(end_.y - start_.y)};
}

std::vector<Point> ArrowDrawable::Outline() const {
  float dx = static_cast<float>(end_.x - start_.x);
  float dy = static_cast<float>(end_.y - start_.y);
  float len = std::sqrt(dx * dx + dy * dy);
  // A zero length would divide by zero below.
  if (len == 0.0f)
    return {};
  // The direction uses the real length, only the shape is stretched. A length of 30 puts the head
  // from 20 to 30; a length of 4 gives g = 0 and h = 10, so the tip passes the end point.
  float full = std::max(len, 10.0f);
  float g = std::floor(full - 10.0f);
  float h = std::floor(full);
  float cosA = dx / len;
  float sinA = dy / len;
  const float shape[6][2] = {{0, 0}, {g, 2}, {g, 5}, {h, 0}, {g, -5}, {g, -2}};
  std::vector<Point> outline;
  for (const auto& p : shape) {
    outline.push_back({static_cast<int>(p[0] * cosA - p[1] * sinA) + start_.x,
                       static_cast<int>(p[0] * sinA + p[1] * cosA) + start_.y});
  }
  return outline;
}

void ArrowDrawable::Draw(cairo_t* dc) {
  std::vector<Point> outline = Outline();
  if (outline.empty())
    return;
  cairo_save(dc);
  SetSource(dc);
  cairo_move_to(dc, outline[0].x + 0.5, outline[0].y + 0.5);
  for (std::size_t i = 1; i < outline.size(); ++i)
    cairo_line_to(dc, outline[i].x + 0.5, outline[i].y + 0.5);
  cairo_close_path(dc);
  cairo_set_fill_rule(dc, CAIRO_FILL_RULE_EVEN_ODD);
  // Keeps the path, which the stroke below needs for the outline.
  cairo_fill_preserve(dc);
  cairo_set_line_width(dc, 1);
  cairo_stroke(dc);
  cairo_restore(dc);
}

void RectangleDrawable::Draw(cairo_t* dc) {
  Rect r = Span();
  cairo_save(dc);
  SetSource(dc);
  cairo_set_line_width(dc, 2);
  cairo_rectangle(dc, r.left, r.top, r.Width(), r.Height());
  cairo_stroke(dc);
  cairo_restore(dc);
}

void EllipseDrawable::Draw(cairo_t* dc) {
  Rect r = Span();
  cairo_save(dc);
  SetSource(dc);
  cairo_set_line_width(dc, 2);
  if (r.Width() == 0 || r.Height() == 0) {
    // Flat: the ellipse is the line it has collapsed to (a zero scale would break the
    // context for every later drawable).
    cairo_move_to(dc, r.left, r.top);
    cairo_line_to(dc, r.right, r.bottom);
  } else {
    cairo_save(dc);
    // Maps the unit circle onto the span: 10..30 by 10..20 gives centre (20, 15) and radii 10 and
    // 5.
    cairo_translate(dc, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
    cairo_scale(dc, r.Width() / 2.0, r.Height() / 2.0);
    cairo_arc(dc, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(dc);  // the pen keeps its width: stroke in device space
  }
  cairo_stroke(dc);
  cairo_restore(dc);
}

}  // namespace UIControl
