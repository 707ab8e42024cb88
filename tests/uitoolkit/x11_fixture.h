// Fixture of the toolkit's tests on a real X server: a private Xvfb with a window
// manager for the whole test program, the UI thread's loop on GLib, xdotool for real
// input and ImageMagick's import for screen pixels. The loop is pumped while a helper
// program runs, so the windows answer the X server meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "support/child_process.h"
#include "support/xvfb_server.h"
#include "uitoolkit/geometry.h"

namespace UIControl::testing {

class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // Pumps the loop until `condition` holds (true) or `timeout` passes (false).
  bool RunUntil(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps the loop for a while (lets GTK settle: mapping, first paint).
  void RunFor(std::chrono::milliseconds time);
  // Runs xdotool with `args`, pumping the loop until it ends. False on failure.
  bool Xdo(std::vector<std::string> args);
  // The colour of a screen pixel as 0xRRGGBB, or -1.
  long ScreenPixel(int x, int y);
  // Saves the screen's rectangle to a PNG.
  bool Screenshot(const Rect& screen, const std::string& path);
  bool RunTool(std::vector<std::string> argv, const std::string& outputFile = "");

  static std::string display();
  std::unique_ptr<platform::MessageLoop> loop_;
  TempDir dir_;
};

}  // namespace UIControl::testing
