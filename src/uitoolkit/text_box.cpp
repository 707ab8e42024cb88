/*
 * Keeps the typed text and the input method's composition as two UTF-8 strings and joins them only
 * when a picture or a caret position is needed. Draw and CaretRect both go through MakeLayout and
 * compute the same scroll, so the rectangle reported for the caret matches the one drawn; a change
 * to one must be made in the other. SetSize has to come before Draw, which paints nothing while
 * the size is zero.
 */
#include "uitoolkit/text_box.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/text_painter.h"

namespace UIControl {
namespace {

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// The layout of `text` wrapped to `width`, with `preedit` (underlined) at its end.
LayoutPtr MakeLayout(cairo_t* dc,
                     const std::string& text,
                     const std::string& preedit,
                     int pixels,
                     int width) {
  LayoutPtr layout(pango_cairo_create_layout(dc));
  FontDescriptionPtr font(pango_font_description_new());
  std::string family = FontFamilyFor(kDefaultFontFace);
  pango_font_description_set_family(font.get(), family.c_str());
  pango_font_description_set_absolute_size(font.get(), pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  // Pango takes a width of -1 as no wrapping, and CaretRect may run before SetSize, hence the
  // lower bound of 1.
  pango_layout_set_width(layout.get(), std::max(1, width) * PANGO_SCALE);
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  std::string all = text + preedit;
  pango_layout_set_text(layout.get(), all.data(), static_cast<int>(all.size()));
  if (!preedit.empty()) {
    AttrListPtr attributes(pango_attr_list_new());
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    // Attribute ranges count bytes: two ASCII letters followed by one three-byte character give 2
    // to 5.
    underline->start_index = static_cast<guint>(text.size());
    underline->end_index = static_cast<guint>(all.size());
    // The list takes over the attribute, so only the list is released here.
    pango_attr_list_insert(attributes.get(), underline);
    pango_layout_set_attributes(layout.get(), attributes.get());
  }
  return layout;
}

}  // namespace

bool PlaceTextBox(const Rect& surface, Point point, TextBoxPlacement* out) {
  // On an 800 × 600 surface at (100, 50), a click at (700, 100) gives a box from (800, 150) to
  // (897, 572), 97 wide and 422 high. The height is then cut to 300, and the frame becomes (697,
  // 97) to (797, 400), three pixels outside the box on the left and top only.
  Rect box{surface.left + point.x, surface.top + point.y, surface.right - 3,
           surface.bottom - 3 - 75};
  if (box.IsEmpty())
    return false;
  box.right = box.left + std::min(box.Width(), kTextBoxMaxWidth);
  box.bottom = box.top + std::min(box.Height(), kTextBoxMaxHeight);
  Rect frame{point.x - kTextBoxFrameWidth, point.y - kTextBoxFrameWidth, point.x + box.Width(),
             point.y + box.Height()};
  if (frame.IsEmpty())
    return false;
  out->box = box;
  out->frame = frame;
  return true;
}

void TextBox::Insert(std::string_view text) {
  for (char c : text) {
    // Control characters other than the line break are not text (a stray tab or
    // carriage return from an input method).
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
      continue;
    text_ += c;
  }
}

void TextBox::Backspace() {
  if (text_.empty())
    return;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte: with "a" and a three-byte
  // character, `end` goes 3, 2, 1 and the erase leaves "a".
  std::size_t end = text_.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80)
    --end;
  text_.erase(end);
}

void TextBox::SetPreedit(std::string_view text, int cursorByte) {
  preedit_ = text;
  preeditCursor_ = std::clamp(cursorByte, 0, static_cast<int>(preedit_.size()));
}

void TextBox::Draw(cairo_t* dc, Point origin, bool caret) const {
  if (width_ <= 0 || height_ <= 0)
    return;
  // A committed picture is drawn without the caret and so without an unfinished composition.
  const std::string& composing = caret ? preedit_ : std::string();
  LayoutPtr layout = MakeLayout(dc, text_, composing, pixels_, width_);
  int layoutWidth = 0;
  int layoutHeight = 0;
  pango_layout_get_pixel_size(layout.get(), &layoutWidth, &layoutHeight);
  // The last line stays in view, as in an edit that scrolls while typing.
  int scroll = std::max(0, layoutHeight - height_);
  cairo_save(dc);
  cairo_rectangle(dc, origin.x, origin.y, width_, height_);
  cairo_clip(dc);
  // The text keeps its antialiasing; only shapes are drawn hard.
  cairo_set_antialias(dc, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_source_rgb(dc, (colorRef_ & 0xFF) / 255.0, ((colorRef_ >> 8) & 0xFF) / 255.0,
                       ((colorRef_ >> 16) & 0xFF) / 255.0);
  // A layout 350 high in a box of 300 starts 50 above the origin, and the clip hides that part.
  cairo_move_to(dc, origin.x, origin.y - scroll);
  pango_cairo_show_layout(dc, layout.get());
  if (caret) {
    PangoRectangle strong;
    int index = static_cast<int>(text_.size() + composing.size());
    // With 5 bytes of text and the composition's cursor at 3, the caret stands at byte 8 of the
    // joined string.
    if (!composing.empty())
      index = static_cast<int>(text_.size()) + preeditCursor_;
    pango_layout_get_cursor_pos(layout.get(), index, &strong, nullptr);
    cairo_set_antialias(dc, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(dc, origin.x + PANGO_PIXELS(strong.x),
                    origin.y - scroll + PANGO_PIXELS(strong.y), 1,
                    std::max(1, PANGO_PIXELS(strong.height)));
    cairo_fill(dc);
  }
  cairo_restore(dc);
}

Rect TextBox::CaretRect(cairo_t* measure) const {
  LayoutPtr layout = MakeLayout(measure, text_, preedit_, pixels_, width_);
  int layoutWidth = 0;
  int layoutHeight = 0;
  pango_layout_get_pixel_size(layout.get(), &layoutWidth, &layoutHeight);
  int scroll = std::max(0, layoutHeight - height_);
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout.get(), static_cast<int>(text_.size()) + preeditCursor_,
                              &strong, nullptr);
  int x = PANGO_PIXELS(strong.x);
  int y = PANGO_PIXELS(strong.y) - scroll;
  return {x, y, x + 1, y + std::max(1, PANGO_PIXELS(strong.height))};
}

}  // namespace UIControl
