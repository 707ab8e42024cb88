/*
 * Checks which frames FrameDropRule lets through when a device delivers at one rate and another is
 * asked for. FromRates fixes a repeating cycle and each Pass call moves one frame along it, so it
 * is called once per frame.
 */
#include "media/capture/frame_drop_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DropCase {
  std::uint32_t device;
  std::uint32_t asked;
  std::string pattern;  // one cycle: '+' passes, '-' dropped
};

class FrameDropRuleTest : public testing::TestWithParam<DropCase> {};

TEST_P(FrameDropRuleTest, PassesTheAskedShareOfEveryCycle) {
  const DropCase& c = GetParam();
  FrameDropRule rule = FrameDropRule::FromRates(c.device, c.asked);
  // Three cycles, so the counter's wrap is covered.
  std::string seen;
  for (std::size_t i = 0; i < c.pattern.size() * 3; ++i)
    seen += rule.Pass() ? '+' : '-';
  EXPECT_EQ(seen, c.pattern + c.pattern + c.pattern);
}

// 25 to 20 reduces to 4 of 5, and 60 to 20 to 1 of 3. Nothing is dropped when the asked rate is 0
// or not below the device's.
INSTANTIATE_TEST_SUITE_P(Rates,
                         FrameDropRuleTest,
                         testing::Values(DropCase{30, 20, "++-"},
                                         DropCase{30, 15, "+-"},
                                         DropCase{25, 20, "++++-"},
                                         DropCase{30, 30, "+"},
                                         DropCase{15, 20, "+"},
                                         DropCase{30, 0, "+"},
                                         DropCase{60, 20, "+--"}));

TEST(FrameDropRuleResetTest, ResetStartsANewCycle) {
  FrameDropRule rule = FrameDropRule::FromRates(30, 20);
  EXPECT_TRUE(rule.Pass());
  EXPECT_TRUE(rule.Pass());
  // Without the reset the next Pass would be the dropped third frame.
  rule.Reset();
  // Frames 0 and 1 of the new cycle pass again, frame 2 is dropped.
  EXPECT_TRUE(rule.Pass());
  EXPECT_TRUE(rule.Pass());
  EXPECT_FALSE(rule.Pass());
}

}  // namespace
