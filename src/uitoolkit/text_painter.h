// Drawing of one line of text into a rectangle with Pango: font face mapped to an
// installed font through fontconfig, size in pixels, the alignment bits of text
// controls, underline. Clipped to the rectangle. Thread of the caller.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "uitoolkit/geometry.h"

namespace UIControl {

// The program's default face (a CJK sans-serif font on this system).
inline constexpr char kDefaultFontFace[] = "微软雅黑";

enum TextAlign : unsigned {
  kAlignLeft = 1,
  kAlignCenter = 2,
  kAlignRight = 4,
  kAlignTop = 8,
  kAlignVCenter = 16,
  kAlignBottom = 32,
};

struct Color {
  Color() = default;
  Color(int red, int green, int blue, int alpha = 255)
      : r(static_cast<std::uint8_t>(red)),
        g(static_cast<std::uint8_t>(green)),
        b(static_cast<std::uint8_t>(blue)),
        a(static_cast<std::uint8_t>(alpha)) {}
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Color&) const = default;
};

struct TextStyle {
  std::string face = kDefaultFontFace;
  int pixelHeight = 14;
  bool underline = false;
  // A line wider than its rectangle ends in "…" inside it instead of being cut off.
  bool ellipsize = false;
  unsigned alignment = 0;
  Color color{255, 255, 255};
};

// Where a line is placed by the alignment bits: left/centre/right, top/centre/bottom.
// Left and top together (alignment 0, 1, 8, 9) means bottom left.
enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };
void ResolveAlignment(unsigned alignment, HAlign* h, VAlign* v);

// The font family list Pango gets for a face name.
std::string FontFamilyFor(std::string_view face);

void DrawTextLine(cairo_t* dc, const Rect& rect, std::string_view text, const TextStyle& style);

void SetSourceColor(cairo_t* dc, const Color& color);

}  // namespace UIControl
