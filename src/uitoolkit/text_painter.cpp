/*
 * Lays out one line with Pango, measures it, and only then turns the alignment bits into a
 * position in the rectangle. Font, ellipsis and underline are set before the measurement because
 * they can change the size that centring and right or bottom placement depend on. Text and style
 * come in with each call, and no state is kept between calls.
 */
#include "uitoolkit/text_painter.h"

#include <pango/pangocairo.h>

#include "uitoolkit/cairo_handles.h"

namespace UIControl {

// When several bits of one direction are set, left wins over centre and centre over right; top
// wins over centre and centre over bottom. So 18 (2 + 16) centres both ways, and 4 alone means top
// right.
void ResolveAlignment(unsigned a, HAlign* h, VAlign* v) {
  if (a & kAlignLeft)
    *h = HAlign::kLeft;
  else if (a & kAlignCenter)
    *h = HAlign::kCenter;
  else if (a & kAlignRight)
    *h = HAlign::kRight;
  else
    *h = HAlign::kLeft;
  *v = VAlign::kTop;
  if ((a & kAlignTop) == 0) {
    if (a & kAlignVCenter)
      *v = VAlign::kCenter;
    else if (a & kAlignBottom)
      *v = VAlign::kBottom;
  }
  // Left and top (the format word 0) draws at the bottom instead.
  if (*h == HAlign::kLeft && *v == VAlign::kTop)
    *v = VAlign::kBottom;
}

std::string FontFamilyFor(std::string_view face) {
  constexpr char kCjkSans[] = "WenQuanYi Micro Hei,Noto Sans CJK SC,Droid Sans Fallback,sans-serif";
  if (face.empty() || face == kDefaultFontFace)
    return kCjkSans;
  // The CJK fonts stay in the list as fallbacks for glyphs the named face lacks.
  return std::string(face) + "," + kCjkSans;
}

void SetSourceColor(cairo_t* dc, const Color& c) {
  cairo_set_source_rgba(dc, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void DrawTextLine(cairo_t* dc, const Rect& rect, std::string_view text, const TextStyle& style) {
  if (text.empty() || rect.IsEmpty())
    return;
  PangoLayout* layout = pango_cairo_create_layout(dc);
  FontDescriptionPtr font(pango_font_description_new());
  std::string family = FontFamilyFor(style.face);
  pango_font_description_set_family(font.get(), family.c_str());
  pango_font_description_set_weight(font.get(), PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font.get(), style.pixelHeight * PANGO_SCALE);
  pango_layout_set_font_description(layout, font.get());
  // Line breaks in the text must not start a second line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (style.ellipsize) {
    // Pango shortens a line only when it has a width to fit.
    pango_layout_set_width(layout, rect.Width() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  if (style.underline) {
    AttrListPtr attributes(pango_attr_list_new());
    pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attributes.get());
  }
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  HAlign h;
  VAlign v;
  ResolveAlignment(style.alignment, &h, &v);
  int x = rect.left;
  // Centred text 140 wide in a rectangle of 100 starts 20 left of it, and the clip cuts 20 from
  // both ends.
  if (h == HAlign::kCenter)
    x = rect.left + (rect.Width() - width) / 2;
  else if (h == HAlign::kRight)
    x = rect.right - width;
  int y = rect.top;
  if (v == VAlign::kCenter)
    y = rect.top + (rect.Height() - height) / 2;
  else if (v == VAlign::kBottom)
    y = rect.bottom - height;

  cairo_save(dc);
  cairo_rectangle(dc, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(dc);
  SetSourceColor(dc, style.color);
  cairo_move_to(dc, x, y);
  pango_cairo_show_layout(dc, layout);
  cairo_restore(dc);
  g_object_unref(layout);
}

}  // namespace UIControl
