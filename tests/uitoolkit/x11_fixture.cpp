/*
 * Starts one X server for the test program and pumps the UI loop while a test waits. RunUntil is
 * the core: it runs the loop while a 10 ms timer re-checks a condition. RunFor and RunTool wait
 * through it, and Xdo, ScreenPixel and Screenshot go through RunTool, so windows keep handling
 * events meanwhile. SetUp must have made loop_ before a wait.
 */
#include "uitoolkit/x11_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "platform/message_window.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/res_path.h"

namespace UIControl::testing {
namespace {
// Empty until the first suite starts; being static, the server then stays up for later suites
// until the program exits.
std::unique_ptr<XvfbServer>& Server() {
  static std::unique_ptr<XvfbServer> server;
  return server;
}
}  // namespace

void X11Test::SetUpTestSuite() {
  if (!Server()) {
    Server() = XvfbServer::Start(1024, 768, true);
    ASSERT_TRUE(Server()) << "no X server";
    // Set before InitHostWindows below, because GDK chooses its backend and display from the
    // environment when it starts.
    setenv("DISPLAY", Server()->display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  ASSERT_TRUE(InitHostWindows());
  RegisterToolkitControls();
  SetResFolderForTesting(VT_SKIN_DIR);
}

void X11Test::TearDownTestSuite() {}

void X11Test::SetUp() {
  loop_ = std::make_unique<platform::MessageLoop>(platform::MessageLoop::Pump::kGlib);
}

std::string X11Test::display() {
  return Server() ? Server()->display() : std::string();
}

bool X11Test::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // A condition that already holds returns here without handling a single event.
  if (condition())
    return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool met = false;
  // A quit ends the innermost loop: while a dialog (or another wait) runs a loop inside
  // this one, the condition is only looked at, and the quit waits until that loop ended.
  static int depth = 0;
  int level = ++depth;
  int dialogs = HostDialog::RunningCount();
  bool quitting = false;
  platform::MessageWindow ticker([&](std::uint32_t id, platform::WParam, platform::LParam) {
    if (id != platform::kWmTimer || quitting)
      return platform::LResult{0};
    // Latched: once true it is not evaluated again, even if a nested loop delays the quit.
    met = met || condition();
    bool innermost = depth == level && HostDialog::RunningCount() == dialogs;
    if (innermost && (met || std::chrono::steady_clock::now() > deadline)) {
      // Later ticks return early, so no second quit is posted that could end an outer loop.
      quitting = true;
      loop_->PostQuit(0);
    }
    return platform::LResult{0};
  });
  ticker.SetTimer(1, std::chrono::milliseconds(10));
  loop_->Run();
  ticker.KillTimer(1);
  --depth;
  return met;
}

void X11Test::RunFor(std::chrono::milliseconds time) {
  auto until = std::chrono::steady_clock::now() + time;
  // For 100 ms the condition holds on the first tick after 100; the 200 ms limit is just a
  // backstop.
  RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, time * 2);
}

bool X11Test::RunTool(std::vector<std::string> argv, const std::string& outputFile) {
  auto child = ChildProcess::Start(std::move(argv), {"DISPLAY=" + display()}, outputFile);
  if (!child)
    return false;
  std::optional<int> code;
  RunUntil([&] {
    // A zero wait polls without blocking the loop; a tool still running at the timeout leaves code
    // empty, which counts as failure.
    code = child->WaitFor(std::chrono::milliseconds(0));
    return code.has_value();
  });
  return code && *code == 0;
}

bool X11Test::Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  bool ok = RunTool(std::move(args));
  // Let the events the tool caused arrive and be handled.
  RunFor(std::chrono::milliseconds(100));
  return ok;
}

long X11Test::ScreenPixel(int x, int y) {
  std::string out = dir_.Sub("pixel.txt");
  char crop[64];
  std::snprintf(crop, sizeof crop, "1x1+%d+%d", x, y);
  if (!RunTool({"import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-"}, out))
    return -1;
  std::string text = ReadFile(out);
  // Searching from the first newline skips the header line, which has a '#' of its own; a pixel
  // line with #123456 gives 0x123456.
  std::size_t hash = text.find('#', text.find('\n'));
  if (hash == std::string::npos)
    return -1;
  return std::strtol(text.substr(hash + 1, 6).c_str(), nullptr, 16);
}

bool X11Test::Screenshot(const Rect& r, const std::string& path) {
  char crop[96];
  std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", r.Width(), r.Height(), r.left, r.top);
  return RunTool({"import", "-window", "root", "-crop", crop, "+repage", path});
}

}  // namespace UIControl::testing
