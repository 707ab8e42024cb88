// LayoutRule: how a control's rectangle follows its parent's, and the parser of the
// rule strings screens write ("inherite" or "inherit", "absolute", "relative:ltrb" ...). Plain
// values.
#pragma once

#include <cstdint>
#include <string_view>

#include "uitoolkit/geometry.h"

namespace UIControl {

enum LayoutMode : std::uint16_t {
  kLayoutNone = 0,
  kLayoutInherit = 1,
  kLayoutAbsolute = 2,
  kLayoutRelative = 3,
};

// Anchor bits of relative rules: a set bit measures that edge from the parent's
// right (left/right edges) or bottom (top/bottom edges) instead of left or top.
inline constexpr std::uint8_t kAnchorLeftFromRight = 0x01;
inline constexpr std::uint8_t kAnchorTopFromBottom = 0x02;
inline constexpr std::uint8_t kAnchorRightFromRight = 0x04;
inline constexpr std::uint8_t kAnchorBottomFromBottom = 0x08;

struct LayoutRule {
  std::uint16_t mode = kLayoutNone;
  std::uint8_t anchors = 0;
};

// Parses `rule`. Returns the resulting rule (mode 0 when the string is not a rule, or
// when "absolute"/"relative" come without numbers). Numbers are needed by absolute and
// relative rules only.
LayoutRule ParseLayoutRule(std::string_view rule, bool haveNumbers);

// The rectangle that `rule` with `numbers` gives inside `parent`. Mode 0 gives no
// rectangle: the caller leaves the control where it was.
bool ApplyLayoutRule(const LayoutRule& rule, const Rect& numbers, const Rect& parent, Rect* out);

}  // namespace UIControl
