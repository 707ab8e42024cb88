/*
 * Runs ChooseDesktopCapture on rows of three strings and compares the capture kind it picks, each
 * row as its own test. A known override wins; without one, a non-empty Wayland display or the
 * session type "wayland" leads to the portal, and the remaining rows give X11.
 */
#include "media/capture/desktop_capture.h"

#include <gtest/gtest.h>

namespace {

struct ChoiceCase {
  // Rows use both null and empty strings, and neither counts as a value: an empty display with
  // session type "tty" still gives X11.
  const char* override;
  const char* waylandDisplay;
  const char* sessionType;
  DesktopCaptureKind expected;
};

class DesktopCaptureChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopCaptureChoiceTest, SessionTypeDecidesUnlessOverridden) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ChooseDesktopCapture(c.override, c.waylandDisplay, c.sessionType), c.expected);
}

constexpr auto kX11 = DesktopCaptureKind::kX11;
constexpr auto kPortal = DesktopCaptureKind::kPortal;

INSTANTIATE_TEST_SUITE_P(
    Environments,
    DesktopCaptureChoiceTest,
    ::testing::Values(ChoiceCase{nullptr, nullptr, nullptr, kX11},
                      ChoiceCase{nullptr, nullptr, "x11", kX11},
                      ChoiceCase{nullptr, "wayland-0", nullptr, kPortal},
                      ChoiceCase{nullptr, "", "wayland", kPortal},
                      ChoiceCase{nullptr, "", "tty", kX11},
                      ChoiceCase{"x11", "wayland-0", "wayland", kX11},
                      ChoiceCase{"portal", nullptr, "x11", kPortal},
                      // An override the program does not know leaves the choice to the session.
                      ChoiceCase{"pipewire", "wayland-0", nullptr, kPortal},
                      ChoiceCase{"", nullptr, nullptr, kX11}));

}  // namespace
