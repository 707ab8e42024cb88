// X11Test: the fixture of every test that drives real windows. A private Xvfb with the
// openbox window manager for the whole test program, the toolkit's host windows and
// controls, the UI thread's loop on GLib, xdotool for real input and ImageMagick's
// import for screen pixels. Helper programs run while the loop is pumped, so the
// windows keep answering the X server meanwhile. UI (test) thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "support/child_process.h"
#include "uitoolkit/geometry.h"

namespace UIControl {
class HostWindowBase;
class UIControlBase;
}  // namespace UIControl

struct ScreenArea;

class X11Test : public ::testing::Test {
 protected:
  // Starts the display (once per test program) with a width x height screen, points
  // DISPLAY and GTK at it and readies the toolkit with the built skins. Call from the
  // suite's SetUpTestSuite; a failure is a fatal test failure.
  static void StartDisplay(int width, int height);
  static std::string display();

  void SetUp() override;
  void TearDown() override;

  // How many modal loops run inside the test's loop now; RunUntil only quits the
  // innermost loop. Screens that run modal boxes of their own count those too.
  virtual int ModalDepth() const;

  // Pumps the loop until `condition` holds (true) or `timeout` (Scaled) passes (false). While a
  // modal loop runs inside this one, the condition is only looked at: the quit waits
  // until that loop has ended, or 20 s past the deadline, so a box that nobody closes
  // cannot keep the test for ever.
  bool RunUntil(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps the loop until `window` is where the window manager has put it, ready for
  // real input: shown, active (it has the keyboard) and in the same place for a tenth
  // of a second. The window manager maps, places and focuses a window some time after
  // the program shows it; clicks and keys sent before then land elsewhere.
  bool WaitSettled(UIControl::HostWindowBase& window,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps the loop for a while (lets GTK settle: mapping, first paint). A box that opens
  // meanwhile is left to run, as RunUntil leaves it.
  void RunFor(std::chrono::milliseconds time);
  // Runs a program on the display, pumping the loop until it ends (30 s at most); true
  // when it exited 0. Its output goes to `outputFile` when given.
  bool RunTool(std::vector<std::string> argv, const std::string& outputFile = "");
  // Runs xdotool with `args`, pumping the loop until it ends, then lets the events it
  // caused arrive. False on failure.
  bool Xdo(std::vector<std::string> args);
  // Starts xdotool with `args` and returns at once (input into a modal box, whose loop
  // runs inside the call that opened it).
  std::unique_ptr<ChildProcess> XdoLater(std::vector<std::string> args);
  // Runs a small sh script (xdotool steps that must wait for a modal box) and returns at
  // once.
  std::unique_ptr<ChildProcess> ShellLater(const std::string& script);
  // Answers the next window that opens with a real click, and returns at once (the
  // window is usually a modal box, whose loop runs inside the call that opens it). The
  // helper waits for a visible window whose name matches `namePattern` (xdotool's
  // regular expression) and, when `width` is not 0, whose width is `width`; then until
  // the window manager has stopped moving it (the same place three looks in a row);
  // then clicks at (x, y) inside it. A window still there `closeAfter` later (the click
  // missed) is closed through the window manager like a user's alt+F4, so a box that
  // nobody answered cannot keep the test for ever. The helper ends with 0 when the
  // window went away after the click, 1 when no such window came within 20 s, 2 when
  // it had to close it.
  std::unique_ptr<ChildProcess> ClickWhenSettled(
      const std::string& namePattern,
      int width,
      int x,
      int y,
      std::chrono::seconds closeAfter = std::chrono::seconds(10));
  // Waits (pumping the loop) until `child` ends; its exit code, or -1.
  int WaitChild(ChildProcess& child, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The colour of a screen pixel as 0xRRGGBB, or -1.
  long ScreenPixel(int x, int y);
  // The screen's rectangle `area` as pixels (pumping the loop meanwhile); false when it
  // could not be read.
  bool GrabScreen(const UIControl::Rect& area, ScreenArea* out);
  // Saves the screen's rectangle `screen` to a PNG.
  bool Screenshot(const UIControl::Rect& screen, const std::string& path);

  // A real click at the centre of `control` of `window`.
  bool Click(UIControl::HostWindowBase& window, UIControl::UIControlBase* control);
  bool Click(UIControl::HostWindowBase& window, const std::string& controlName);
  bool TypeText(const std::string& text);
  // Binds the characters of `text` that the keyboard map lacks (Chinese text) to spare
  // key codes for the rest of the display's life. xdotool otherwise changes the map for
  // each such character while typing and changes it back, and a window that reads its
  // keys late translates them with the map already changed back and loses them.
  bool KeepKeysFor(const std::string& text);
  bool Key(const std::string& key);
  // The colour of the pixel at client point (x, y) of `window` as 0xRRGGBB, or -1.
  long WindowPixel(UIControl::HostWindowBase& window, int x, int y);
  // Saves the client area of `window` as a PNG.
  bool Screenshot(UIControl::HostWindowBase& window, const std::string& path);
  // Number of visible top-level windows titled `title`.
  int VisibleWindows(const std::string& title);

  std::unique_ptr<platform::MessageLoop> loop_;
  TempDir dir_;  // the test's scratch folder
};

// A rectangle of the screen as import read it: pixels as 0xRRGGBB.
struct ScreenArea {
  UIControl::Rect rect;  // screen coordinates
  std::vector<long> pixels;
  // The pixel at screen point (x, y); -1 outside the area.
  long At(int x, int y) const;
};
// The command that saves the screen's rectangle `area` as raw RGB bytes to `path`. For
// steps inside a modal loop that must not pump it: start it, wait for it, then read.
std::vector<std::string> ScreenAreaCommand(const UIControl::Rect& area, const std::string& path);
// What that command wrote; no pixels when the file is not whole.
ScreenArea ReadScreenArea(const UIControl::Rect& area, const std::string& path);
// The first column in [from, to) where a pixel of the rows [top, bottom) differs clearly
// from `background` (the left end of a text's ink); -1 when there is none.
int InkLeft(const ScreenArea& area, int from, int to, int top, int bottom, long background);

// A drop-down list open under its box, found as what changed on the screen between a
// picture taken before it opened (`closed`) and one while it is open (`open`), both of
// an area around and below the box `box` (screen coordinates).
struct OpenListLook {
  UIControl::Rect frame;      // the list's outer edges, screen coordinates
  std::vector<long> rowFill;  // each entry's background colour, beside its right end
  std::vector<int> inkLeft;   // the first column of each entry's text, -1 for none
};
// False when nothing opened under the box. `rows` entries of `rowHeight` pixels.
bool FindOpenList(const ScreenArea& closed,
                  const ScreenArea& open,
                  const UIControl::Rect& box,
                  int rows,
                  int rowHeight,
                  OpenListLook* look);

// Finds a control by name in `window`'s tree; null when absent.
UIControl::UIControlBase* FindControl(UIControl::HostWindowBase& window, const std::string& name);
