/*
 * Turns a rule string into a mode with anchor bits, and separately combines such a rule with four
 * numbers and the parent's rectangle.
 */
#include "uitoolkit/layout_rule.h"

namespace UIControl {

LayoutRule ParseLayoutRule(std::string_view rule, bool haveNumbers) {
  LayoutRule result;
  // "inherite" is how the screens have always spelled it; the plain word means the same.
  if (rule == "inherite" || rule == "inherit") {
    result.mode = kLayoutInherit;
    return result;
  }
  if (rule == "absolute") {
    if (haveNumbers)
      result.mode = kLayoutAbsolute;
    return result;
  }
  constexpr std::string_view kRelative = "relative:";
  if (rule.size() != kRelative.size() + 4 || !rule.starts_with(kRelative) || !haveNumbers)
    return result;
  // All bits start set and each near-edge letter clears bit i. "relative:ltrb" clears bits 0 and
  // 1, giving 0xFC; the upper four bits stay set, but ApplyLayoutRule doesn't test them.
  std::uint8_t anchors = 0xFF;
  for (int i = 0; i < 4; ++i) {
    char letter = rule[kRelative.size() + i];
    bool horizontal = (i % 2) == 0;
    char nearEdge = horizontal ? 'l' : 't';
    char farEdge = horizontal ? 'r' : 'b';
    if (letter == nearEdge)
      anchors = static_cast<std::uint8_t>(anchors & ~(1u << i));
    else if (letter != farEdge)
      return result;
  }
  result.mode = kLayoutRelative;
  result.anchors = anchors;
  return result;
}

bool ApplyLayoutRule(const LayoutRule& rule, const Rect& n, const Rect& p, Rect* out) {
  switch (rule.mode) {
    case kLayoutRelative: {
      // Each number is an offset from the chosen parent edge, so far edges usually take negative
      // ones. Anchors 0xFC with numbers 10, 10, -10, -10 in a parent of 0, 0, 200, 100 give 10,
      // 10, 190, 90.
      std::uint8_t a = rule.anchors;
      out->left = n.left + ((a & kAnchorLeftFromRight) ? p.right : p.left);
      out->top = n.top + ((a & kAnchorTopFromBottom) ? p.bottom : p.top);
      out->right = n.right + ((a & kAnchorRightFromRight) ? p.right : p.left);
      out->bottom = n.bottom + ((a & kAnchorBottomFromBottom) ? p.bottom : p.top);
      return true;
    }
    case kLayoutAbsolute:
      *out = n;
      return true;
    case kLayoutInherit:
      *out = p;
      return true;
    default:
      return false;
  }
}

}  // namespace UIControl
