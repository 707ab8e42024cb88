/*
 * Runs tests of real windows on a private X display: it starts the server, pumps the UI thread's
 * loop while helper programs run, and uses those programs to send input and read pixels.
 * StartDisplay has to come first, since the tools take their DISPLAY from the server it keeps for
 * the whole program; SetUp then makes a fresh loop for each test. RunTool waits through RunUntil,
 * and input and screen reading build on it. XdoLater, ShellLater and ClickWhenSettled return the
 * running child instead, for input into a modal loop that holds up the caller. ReadScreenArea,
 * InkLeft and FindOpenList work on saved pixels and need no loop.
 */
#include "support/x11_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "platform/message_window.h"
#include "support/run_loop.h"
#include "support/xvfb_server.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/res_path.h"
#include "uitoolkit/ui_control_base.h"

namespace {

// One server for all suites of the program, returned by reference so that StartDisplay can fill
// the empty pointer.
std::unique_ptr<XvfbServer>& Server() {
  static std::unique_ptr<XvfbServer> server;
  return server;
}

// GTK's settings for the test display, read once when GTK starts: no animations. A GTK
// part that slides in (the file chooser's location field after Ctrl+L) stays unmapped
// until the slide's first frame, and GTK drops the keys that reach it before then; on a
// loaded machine that frame comes late and the start of a typed path is lost. Without
// the slide the field is there as soon as the key that shows it has been handled.
void UseStillGtkSettings() {
  // Static because GTK reads the folder when it starts, after this function has returned.
  static TempDir config;
  const std::string folder = config.Sub("gtk-3.0");
  mkdir(folder.c_str(), 0700);
  // The unnamed stream closes at the end of the statement, so the file is complete before GTK is
  // pointed at it.
  std::ofstream(folder + "/settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
  setenv("XDG_CONFIG_DIRS", config.path().c_str(), 1);
}

std::string Crop(int width, int height, int x, int y) {
  char crop[96];
  std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", width, height, x, y);
  return crop;
}

}  // namespace

void X11Test::StartDisplay(int width, int height) {
  // Only the first successful call sets the screen size; later suites share that server and their
  // width and height have no effect.
  if (!Server()) {
    Server() = XvfbServer::Start(width, height, true);
    ASSERT_TRUE(Server()) << "no X server";
    setenv("DISPLAY", Server()->display().c_str(), 1);
    // For looking at a test's screen while it runs.
    if (const char* file = getenv("VT_TEST_DISPLAY_FILE"))
      std::ofstream(file) << Server()->display() << "\n";
    // The environment must be complete before InitHostWindows below, because GTK and GDK read
    // these variables as they start.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    UseStillGtkSettings();
  }
  ASSERT_TRUE(UIControl::InitHostWindows());
  UIControl::RegisterToolkitControls();
  UIControl::SetResFolderForTesting(VT_SKIN_DIR);
}

std::string X11Test::display() {
  return Server() ? Server()->display() : std::string();
}

void X11Test::SetUp() {
  loop_ = std::make_unique<platform::MessageLoop>(platform::MessageLoop::Pump::kGlib);
}

void X11Test::TearDown() {
  loop_.reset();
}

int X11Test::ModalDepth() const {
  return UIControl::HostDialog::RunningCount();
}

bool X11Test::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // The depth on entry is the one to come back to, so a call made from inside a modal box can end
  // while that box still runs. The :: reaches the free function, whose name the member hides.
  const int modal = ModalDepth();
  return ::RunUntil(*loop_, condition, timeout, [&] { return ModalDepth() == modal; });
}

bool X11Test::WaitSettled(UIControl::HostWindowBase& window, std::chrono::milliseconds timeout) {
  UIControl::Rect place{};
  auto since = std::chrono::steady_clock::now();
  return RunUntil(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        const UIControl::Rect current = window.GetScreenRect();
        // Any miss starts the tenth of a second again: hidden, not active, or moved since the last
        // look. `place` starts out empty, so the first look at a window normally just records
        // where it is.
        if (!window.IsWindowVisible() || UIControl::GetActiveHostWindow() != window.GetHwnd() ||
            current != place) {
          place = current;
          since = now;
          return false;
        }
        return now - since >= std::chrono::milliseconds(100);
      },
      timeout);
}

void X11Test::RunFor(std::chrono::milliseconds time) {
  // Not the plain RunFor: its quit would end a box that opened during the pause (the
  // program's box about missing pages, say) before anybody could answer it.
  const auto until = std::chrono::steady_clock::now() + time;
  // The timeout is twice the pause, so that normally the condition ends the wait and not the
  // deadline.
  RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, time * 2);
}

bool X11Test::RunTool(std::vector<std::string> argv, const std::string& outputFile) {
  auto child = ChildProcess::Start(std::move(argv), {"DISPLAY=" + display()}, outputFile);
  if (!child)
    return false;
  std::optional<int> code;
  RunUntil(
      [&] {
        // A wait of zero only asks whether the child has ended. A longer one would block this
        // thread, and with it the loop that serves the windows.
        code = child->WaitFor(std::chrono::milliseconds(0));
        return code.has_value();
      },
      std::chrono::seconds(30));
  // No code means that the tool was still running after the wait, which counts as failure.
  return code && *code == 0;
}

bool X11Test::Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  bool ok = RunTool(std::move(args));
  // Let the events the tool caused arrive and be handled.
  RunFor(std::chrono::milliseconds(150));
  return ok;
}

std::unique_ptr<ChildProcess> X11Test::XdoLater(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return ChildProcess::Start(std::move(args), {"DISPLAY=" + display()});
}

std::unique_ptr<ChildProcess> X11Test::ShellLater(const std::string& script) {
  return ChildProcess::Start({"sh", "-c", script}, {"DISPLAY=" + display()});
}

namespace {

// How many rounds of a helper script's 0.1 s polling make up `bound` (Scaled).
std::string Rounds(std::chrono::milliseconds bound) {
  // 20 s makes 200 rounds when Scaled leaves it as it is. The tools run in each round take time as
  // well, so the real wait is somewhat longer.
  return std::to_string(Scaled(bound).count() / 100);
}

}  // namespace

std::unique_ptr<ChildProcess> X11Test::ClickWhenSettled(const std::string& namePattern,
                                                        int width,
                                                        int x,
                                                        int y,
                                                        std::chrono::seconds closeAfter) {
  // Single quotes around the pattern: it is the test's own text, never outside input.
  const std::string search = "xdotool search --onlyvisible --name '" + namePattern + "'";
  // The script's eval sets WIDTH from xdotool's geometry output. Without a wanted width the
  // shell's `true` takes the place of the test and the first match is used.
  const std::string wanted = width > 0 ? "[ \"$WIDTH\" = " + std::to_string(width) + " ]" : "true";
  // The script goes through four steps: find the window, wait until it rests, click, and watch it
  // go. `same` counts looks equal to the one before, so 2 means three equal looks; after 100
  // rounds the click is made even if the window still moves. `break 2` leaves both the window and
  // the round loop. grep -x compares whole lines, so window 123 is not taken for 1234.
  std::string script =
      "found=\n"
      "for round in $(seq " +
      Rounds(std::chrono::seconds(20)) +
      "); do\n"
      "  for w in $(" +
      search +
      " 2>/dev/null); do\n"
      "    eval $(xdotool getwindowgeometry --shell $w 2>/dev/null)\n"
      "    if " +
      wanted +
      "; then found=$w; break 2; fi\n"
      "  done\n"
      "  sleep 0.1\n"
      "done\n"
      "[ -n \"$found\" ] || exit 1\n"
      // Openbox places a new window after mapping it; aim only once it stays put.
      "last=; same=0\n"
      "for round in $(seq 100); do\n"
      "  now=$(xdotool getwindowgeometry --shell $found 2>/dev/null | tr '\\n' ' ')\n"
      "  if [ -n \"$now\" ] && [ \"$now\" = \"$last\" ]; then same=$((same + 1)); else same=0; fi\n"
      "  [ $same -ge 2 ] && break\n"
      "  last=$now\n"
      "  sleep 0.1\n"
      "done\n"
      "xdotool mousemove --window $found " +
      std::to_string(x) + " " + std::to_string(y) +
      " click 1\n"
      "for round in $(seq " +
      Rounds(closeAfter) +
      "); do\n"
      "  " +
      search +
      " 2>/dev/null | grep -qx \"$found\" || exit 0\n"
      "  sleep 0.1\n"
      "done\n"
      // A click inside gives it the keyboard (activation requests may be refused).
      "xdotool mousemove --window $found 3 3 click 1 key alt+F4\n"
      "exit 2\n";
  return ShellLater(script);
}

int X11Test::WaitChild(ChildProcess& child, std::chrono::milliseconds timeout) {
  std::optional<int> code;
  RunUntil(
      [&] {
        code = child.WaitFor(std::chrono::milliseconds(0));
        return code.has_value();
      },
      timeout);
  // -1 stands for a child that had not ended when the wait was over.
  return code ? *code : -1;
}

long X11Test::ScreenPixel(int x, int y) {
  std::string out = dir_.Sub("pixel.txt");
  if (!RunTool({"import", "-window", "root", "-crop", Crop(1, 1, x, y), "-depth", "8", "txt:-"},
               out)) {
    return -1;
  }
  std::string text = ReadFile(out);
  // The first line of import's text output is a header that itself starts with '#', so the search
  // begins at the first newline. The pixel's line then holds the colour as "#RRGGBB". Output
  // without a newline, such as an empty file, ends in -1.
  std::size_t hash = text.find('#', text.find('\n'));
  if (hash == std::string::npos)
    return -1;
  return std::strtol(text.substr(hash + 1, 6).c_str(), nullptr, 16);
}

bool X11Test::GrabScreen(const UIControl::Rect& area, ScreenArea* out) {
  std::string path = dir_.Sub("area.rgb");
  if (!RunTool(ScreenAreaCommand(area, path)))
    return false;
  *out = ReadScreenArea(area, path);
  // ReadScreenArea reports failure through an empty pixel list, so `out` has been overwritten even
  // when this returns false.
  return !out->pixels.empty();
}

long ScreenArea::At(int x, int y) const {
  if (!rect.Contains({x, y}) || pixels.empty())
    return -1;
  // Pixels lie row by row from the area's top left corner. In an area 100 wide at left 10, top 20,
  // the screen point (12, 21) has index 1 * 100 + 2 = 102.
  return pixels[static_cast<std::size_t>(y - rect.top) * rect.Width() + (x - rect.left)];
}

std::vector<std::string> ScreenAreaCommand(const UIControl::Rect& area, const std::string& path) {
  // The rgb: prefix asks for bare samples without a header, three bytes a pixel at depth 8;
  // ReadScreenArea relies on exactly that size.
  return {"import",
          "-window",
          "root",
          "-crop",
          Crop(area.Width(), area.Height(), area.left, area.top),
          "+repage",
          "-depth",
          "8",
          "rgb:" + path};
}

ScreenArea ReadScreenArea(const UIControl::Rect& area, const std::string& path) {
  ScreenArea result;
  result.rect = area;
  std::string bytes = ReadFile(path);
  const std::size_t count = static_cast<std::size_t>(area.Width()) * area.Height();
  // A 2 x 2 area must give exactly 12 bytes. With any other size the pixels stay empty, and At
  // answers -1 for every point.
  if (area.Width() <= 0 || area.Height() <= 0 || bytes.size() != count * 3)
    return result;
  result.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Without the unsigned cast a byte such as 0xFF could turn negative and spill ones into the
    // other channels.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i * 3 + k]); };
    result.pixels[i] = (long{byte(0)} << 16) | (long{byte(1)} << 8) | byte(2);
  }
  return result;
}

namespace {

// The largest difference of one channel between two 0xRRGGBB colours.
int ChannelDistance(long a, long b) {
  // The channels are compared one by one and the largest difference wins: 0x102030 against
  // 0x10A030 gives 128, from green alone.
  int most = 0;
  for (int shift : {0, 8, 16})
    most =
        std::max(most, std::abs(static_cast<int>(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF))));
  return most;
}

}  // namespace

int InkLeft(const ScreenArea& area, int from, int to, int top, int bottom, long background) {
  // Columns are the outer loop, so the first hit is the leftmost one whatever its row.
  for (int x = from; x < to; ++x) {
    for (int y = top; y < bottom; ++y) {
      long pixel = area.At(x, y);
      // Points outside the area (-1) are passed over. The limit leaves out faint shades: on white,
      // 0xC8C8C8 is 55 away and no ink, while 0x808080 is 127 away and counts.
      if (pixel >= 0 && ChannelDistance(pixel, background) > 60)
        return x;
    }
  }
  return -1;
}

bool FindOpenList(const ScreenArea& closed,
                  const ScreenArea& open,
                  const UIControl::Rect& box,
                  int rows,
                  int rowHeight,
                  OpenListLook* look) {
  const UIControl::Rect& area = open.rect;
  // Where neither picture has a pixel both give -1 and count as unchanged. Both should cover the
  // same area, or a point found in just one of them looks like a change.
  const auto changed = [&](int x, int y) { return closed.At(x, y) != open.At(x, y); };
  // Columns: what changed across the middle of the entries.
  int left = area.right;
  // Both limits start at the opposite edge, so the first change sets them and left >= right
  // afterwards means that there was none.
  int right = area.left;
  for (int row = 0; row < rows; ++row) {
    // With the box's bottom at 100 and rows of 20, the lines looked at are y = 110, 130, 150 and
    // so on.
    int y = box.bottom + row * rowHeight + rowHeight / 2;
    for (int x = area.left; x < area.right; ++x) {
      if (changed(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
      }
    }
  }
  if (left >= right)
    return false;
  // Rows: what changed down the list's middle column, from the box's top.
  const int middle = (left + right) / 2;
  int top = area.bottom;
  int bottom = area.top;
  for (int y = box.top; y < area.bottom; ++y) {
    // The left column counts too, for stretches where the middle of the list happens to have the
    // colour that was there before.
    if (changed(middle, y) || changed(left, y)) {
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (top >= bottom)
    return false;
  look->frame = {left, top, right, bottom};
  look->rowFill.clear();
  look->inkLeft.clear();
  for (int row = 0; row < rows; ++row) {
    // Below the frame's top edge: entries start one pixel in when the list has a frame.
    int rowTop = top + row * rowHeight;
    // `right` is exclusive, so this point lies three pixels inside the last column.
    long fill = open.At(right - 4, rowTop + rowHeight / 2);
    look->rowFill.push_back(fill);
    // The search leaves out the outermost column on each side and three pixel rows at the top and
    // bottom, so that a frame or an entry's edge is not taken for text.
    look->inkLeft.push_back(
        InkLeft(open, left + 1, right - 1, rowTop + 3, rowTop + rowHeight - 3, fill));
  }
  return true;
}

bool X11Test::Screenshot(const UIControl::Rect& r, const std::string& path) {
  return RunTool({"import", "-window", "root", "-crop", Crop(r.Width(), r.Height(), r.left, r.top),
                  "+repage", path});
}

bool X11Test::Click(UIControl::HostWindowBase& window, UIControl::UIControlBase* control) {
  if (!control)
    return false;
  UIControl::Rect screen = window.GetScreenRect();
  UIControl::Rect r = control->GetRect();
  // The control's rectangle is relative to the window: a window at 100 with a control at 20 that
  // is 60 wide gives x = 150.
  int x = screen.left + r.left + r.Width() / 2;
  int y = screen.top + r.top + r.Height() / 2;
  return Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool X11Test::Click(UIControl::HostWindowBase& window, const std::string& controlName) {
  // A name that is not found arrives as null, which the other overload answers with false.
  return Click(window, FindControl(window, controlName));
}

bool X11Test::TypeText(const std::string& text) {
  return Xdo({"type", "--delay", "20", text});
}

bool X11Test::KeepKeysFor(const std::string& text) {
  // Code points outside ASCII, from UTF-8.
  std::vector<unsigned> wanted;
  // The first byte tells how many bytes follow and which of its bits count. E4 B8 AD has two
  // followers: 4, then 0x138, then 0x4E2D. The check against the size keeps a cut-off last
  // character from reading past the end.
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned point = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (point >= 0x80)
      wanted.push_back(point);
  }
  // Kept across tests, as the bindings last as long as the display. Otherwise each test would use
  // up another spare key code for the same character.
  static std::set<unsigned> bound;
  std::string keymap = dir_.Sub("keymap.txt");
  if (!RunTool({"xmodmap", "-pke"}, keymap))
    return false;
  // Key codes with nothing bound: "keycode 250 =".
  std::vector<int> spare;
  std::istringstream lines(ReadFile(keymap));
  for (std::string line; std::getline(lines, line);) {
    int code = 0;
    char rest[8] = {};
    // "keycode 250 =" fills only the number and gives 1; "keycode 38 = a A" also fills `rest` and
    // gives 2, so it is not spare.
    if (std::sscanf(line.c_str(), "keycode %d =%7s", &code, rest) == 1 && code > 8)
      spare.push_back(code);
  }
  for (unsigned point : wanted) {
    if (bound.count(point))
      continue;
    if (spare.empty())
      return false;
    char keysym[16];
    // X names a character without a keysym of its own by its code point, so 0x4E2D becomes U4E2D.
    std::snprintf(keysym, sizeof keysym, "U%04X", point);
    std::string binding = "keycode " + std::to_string(spare.back()) + " = " + keysym;
    spare.pop_back();
    if (!RunTool({"xmodmap", "-e", binding}))
      return false;
    // Noted only after xmodmap succeeded, so a failed binding is tried again by the next call. It
    // also makes a character that occurs twice in `text` use one key code.
    bound.insert(point);
  }
  return true;
}

bool X11Test::Key(const std::string& key) {
  return Xdo({"key", key});
}

long X11Test::WindowPixel(UIControl::HostWindowBase& window, int x, int y) {
  UIControl::Rect screen = window.GetScreenRect();
  return ScreenPixel(screen.left + x, screen.top + y);
}

bool X11Test::Screenshot(UIControl::HostWindowBase& window, const std::string& path) {
  return Screenshot(window.GetScreenRect(), path);
}

int X11Test::VisibleWindows(const std::string& title) {
  std::string out = dir_.Sub("search.txt");
  // The anchors make the whole title match, but xdotool reads it as a regular expression, so signs
  // such as '(' in a title act as a pattern. The tool's result is not needed: the count comes from
  // the window ids in the file, one a line.
  RunTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, out);
  std::istringstream lines(ReadFile(out));
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    count += line.empty() ? 0 : 1;
  return count;
}

UIControl::UIControlBase* FindControl(UIControl::HostWindowBase& window, const std::string& name) {
  UIControl::UIControlBase* root = window.GetAdapter()->GetRoot();
  // A window without a root control gives the same null as an unknown name.
  return root ? root->FindChildByName(name) : nullptr;
}
