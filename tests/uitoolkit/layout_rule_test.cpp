/*
 * Turns rule strings and four numbers into rectangles and compares them with hand-worked results.
 * The table test gives a control a known place, sets the rule under test, lays it out in a parent
 * rectangle, then checks the parsed mode, the return of Layout and the rectangle. The later tests
 * look at the anchor bits of a parsed rule and at small trees, where a child is placed from the
 * rectangle its parent has just received. A new rule takes effect at the next Layout call.
 */
#include "uitoolkit/layout_rule.h"

#include <gtest/gtest.h>

#include <optional>

#include "uitoolkit/layout_control.h"

namespace UIControl {
namespace {

// For relative rules the numbers are offsets from parent edges, for "absolute" they are the
// rectangle itself. A nullopt reaches SetLayout as a null pointer, which the relative and absolute
// rules reject with mode 0.
struct LayoutCase {
  const char* rule;
  std::optional<Rect> numbers;
  Rect parent;
  std::uint16_t mode;
  std::optional<Rect> expected;  // nullopt: not laid out
};

const Rect kScreen{0, 0, 480, 320};
// Differs from every expected rectangle below, so a control left alone cannot pass for one that
// was laid out.
const Rect kStart{1, 2, 3, 4};  // where a control stands before the layout

class LayoutRuleTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutRuleTable, GivesTheRectangleOrLeavesTheControlAlone) {
  const LayoutCase& c = GetParam();
  RefPtr<LayoutControl> control = MakeRef<LayoutControl>();
  // Place the control somewhere first, so "not laid out" is visible.
  control->SetLayout("absolute", &kStart);
  control->Layout(kScreen);
  ASSERT_EQ(control->GetRect(), kStart);

  // The pointer leads into the test parameter, which outlives this call.
  control->SetLayout(c.rule, c.numbers ? &*c.numbers : nullptr);
  EXPECT_EQ(control->GetLayoutRule()->mode, c.mode);
  int laidOut = control->Layout(c.parent);
  EXPECT_EQ(laidOut, c.expected ? 1 : 0);
  EXPECT_EQ(control->GetRect(), c.expected.value_or(kStart));
}

// The first letter pair picks the parent edges for left and top, the second those for right and
// bottom, horizontal letter first. For "relative:lbrb" in {1, 1, 1019, 679}, top is 679 - 40 = 639
// and bottom 679 - 20 = 659, while left and right stay at 1 and 1019.
INSTANTIATE_TEST_SUITE_P(
    Rules,
    LayoutRuleTable,
    ::testing::Values(
        LayoutCase{"relative:ltlt", Rect{12, 7, 64, 28}, kScreen, 3, Rect{12, 7, 64, 28}},
        LayoutCase{"relative:ltrb",
                   Rect{1, 1, -1, -1},
                   {10, 10, 490, 330},
                   3,
                   Rect{11, 11, 489, 329}},
        LayoutCase{"relative:ltrt", Rect{0, 0, 0, 34}, kScreen, 3, Rect{0, 0, 480, 34}},
        LayoutCase{"relative:rtrt", Rect{-29, 8, -12, 26}, kScreen, 3, Rect{451, 8, 468, 26}},
        LayoutCase{"relative:lblb",
                   Rect{227, -40, 307, 0},
                   {0, 0, 1018, 74},
                   3,
                   Rect{227, 34, 307, 74}},
        LayoutCase{"relative:lbrb",
                   Rect{0, -40, 0, -20},
                   {1, 1, 1019, 679},
                   3,
                   Rect{1, 639, 1019, 659}},
        LayoutCase{"relative:ltlb",
                   Rect{0, 5, 16, -5},
                   {100, 100, 300, 126},
                   3,
                   Rect{100, 105, 116, 121}},
        LayoutCase{"relative:rtrb", Rect{-20, 0, 0, 0}, kScreen, 3, Rect{460, 0, 480, 320}},
        LayoutCase{"relative:rbrb",
                   Rect{-143, -34, -128, -16},
                   {0, 0, 1018, 74},
                   3,
                   Rect{875, 40, 890, 58}},
        LayoutCase{"inherite", std::nullopt, {5, 6, 70, 80}, 1, Rect{5, 6, 70, 80}},
        LayoutCase{"inherit", std::nullopt, {5, 6, 70, 80}, 1, Rect{5, 6, 70, 80}},
        LayoutCase{"absolute", Rect{10, 10, 50, 30}, {100, 100, 400, 400}, 2, Rect{10, 10, 50, 30}},
        LayoutCase{"absolute", Rect{10, 10, 50, 30}, {0, 0, 5, 5}, 2, Rect{10, 10, 50, 30}},
        // Not rules: the control keeps its place.
        LayoutCase{"Inherite", std::nullopt, kScreen, 0, std::nullopt},
        LayoutCase{"inherite ", std::nullopt, kScreen, 0, std::nullopt},
        LayoutCase{"inheri", std::nullopt, kScreen, 0, std::nullopt},
        LayoutCase{"relative:ltr", Rect{0, 0, 10, 10}, kScreen, 0, std::nullopt},
        LayoutCase{"relative:ltxb", Rect{0, 0, 10, 10}, kScreen, 0, std::nullopt},
        LayoutCase{"relative:tlrb", Rect{0, 0, 10, 10}, kScreen, 0, std::nullopt},
        LayoutCase{"absolute", std::nullopt, kScreen, 0, std::nullopt},
        LayoutCase{"relative:ltrb", std::nullopt, kScreen, 0, std::nullopt},
        LayoutCase{"", std::nullopt, kScreen, 0, std::nullopt}));

// In the low four bits l and t give 0 and r and b give 1, so "rtlb" is 1001, and with the high
// four set 0xF9.
TEST(LayoutRule, AnchorsOfAParsedRuleKeepTheHighBits) {
  LayoutRule rule = ParseLayoutRule("relative:rbrb", true);
  EXPECT_EQ(rule.anchors, 0xFF);
  rule = ParseLayoutRule("relative:ltlt", true);
  EXPECT_EQ(rule.anchors, 0xF0);
  rule = ParseLayoutRule("relative:rtlb", true);
  EXPECT_EQ(rule.anchors, 0xF9);
}

TEST(LayoutRule, ABadRuleAfterAGoodOneStopsLayoutOfTheWholeSubtree) {
  RefPtr<LayoutControl> parent = MakeRef<LayoutControl>();
  RefPtr<LayoutControl> child = MakeRef<LayoutControl>();
  parent->SetIdentity(1, 1);
  child->SetIdentity(2, 1);
  ASSERT_EQ(parent->AddChild(child.get()), 1);
  child->SetLayout("inherite", nullptr);
  ASSERT_EQ(parent->SetLayout("relative:ltrb", 10, 10, -10, -10), 1);
  parent->Layout(kScreen);
  EXPECT_EQ(child->GetRect(), (Rect{10, 10, 470, 310}));

  // The rejected rule replaces the good one. Had the old rule survived, the next Layout would move
  // the parent to {10, 10, 90, 90}.
  EXPECT_EQ(parent->SetLayout("relative:ltxb", 0, 0, 0, 0), 0);
  EXPECT_EQ(parent->Layout({0, 0, 100, 100}), 0);
  EXPECT_EQ(parent->GetRect(), (Rect{10, 10, 470, 310}));
  EXPECT_EQ(child->GetRect(), (Rect{10, 10, 470, 310}));
  parent->Detach();
}

TEST(LayoutRule, ChildrenFollowTheirParentsRectangle) {
  RefPtr<LayoutControl> root = MakeRef<LayoutControl>();
  RefPtr<LayoutControl> bar = MakeRef<LayoutControl>();
  RefPtr<LayoutControl> close = MakeRef<LayoutControl>();
  root->SetIdentity(1, 1);
  bar->SetIdentity(2, 1);
  close->SetIdentity(3, 1);
  root->SetLayout("inherite", nullptr);
  bar->SetLayout("relative:ltrt", 1, 1, -1, 35);
  close->SetLayout("relative:rtrt", -29, 8, -12, 26);
  root->AddChild(bar.get());
  bar->AddChild(close.get());
  root->Layout({0, 0, 480, 320});
  // The bar becomes {1, 1, 479, 35}, so the close control runs from 479 - 29 = 450 to 479 - 12 =
  // 467, and from 1 + 8 = 9 to 1 + 26 = 27. At width 600 the bar ends at 599, which moves it right
  // by 120.
  EXPECT_EQ(close->GetRect(), (Rect{450, 9, 467, 27}));
  root->Layout({0, 0, 600, 400});
  EXPECT_EQ(close->GetRect(), (Rect{570, 9, 587, 27}));
  root->Detach();
}

}  // namespace
}  // namespace UIControl
