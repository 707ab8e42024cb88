// Host windows, dialogs and native controls on a real X server, driven by xdotool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_window.h"
#include "support/x11_fixture.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_registry.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/native_edit_control.h"
#include "uitoolkit/res_path.h"
#include "uitoolkit/window_system.h"

namespace UIControl {
namespace {

using ::testing::Contains;

// Counts clicks (button releases) per control name, and runs an action on a click.
class Clicks : public DefaultUIEventHandler {
 public:
  int OnLButtonUp(UIControlBase* c, WParam, int, int) override {
    names.push_back(c->GetName());
    if (onClick)
      onClick(c);
    return 1;
  }
  std::vector<std::string> names;
  std::function<void(UIControlBase*)> onClick;
};

// Records the key-downs reaching a host window, and what the screen does with them.
class KeyFilter : public IHostMessageFilter {
 public:
  int FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam) override {
    if (message == kWmKeyDown) {
      keys.push_back(wparam);
      if (onKey)
        onKey(wparam);
    }
    if (message == kWmLButtonDown && onPress)
      onPress();
    return 0;
  }
  std::vector<WParam> keys;
  std::function<void(WParam)> onKey;
  std::function<void()> onPress;
};

std::string SolidPng(const TempDir& dir, const std::string& name, int r, int g, int b) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10));
  CairoPtr dc(cairo_create(s.get()));
  cairo_set_source_rgb(dc.get(), r / 255.0, g / 255.0, b / 255.0);
  cairo_paint(dc.get());
  std::string path = dir.Sub(name);
  cairo_surface_write_to_png(s.get(), path.c_str());
  return path;
}

template <class T>
RefPtr<T> Add(UIControlBase* parent, int kind, const char* name, const char* rule, Rect n) {
  RefPtr<T> control = CreateControl<T>(kind);
  EXPECT_TRUE(control) << name;
  control->SetName(name);
  control->SetLayout(rule, &n);
  if (parent)
    parent->AddChild(control.get());
  return control;
}

class HostWindowX11 : public X11Test {
 protected:
  static void SetUpTestSuite() { StartDisplay(1024, 768); }

  // A window at (100, 100) of 400 x 300 with a white root and a title bar.
  void Build(HostWindow*) {
    root_ = Add<FillControl>(nullptr, kFillControl, "UIRoot", "inherite", {});
    root_->SetColor(255, 255, 255);
    title_ = Add<FillControl>(root_.get(), kFillControl, "nc", "relative:ltrt", {0, 0, 0, 34});
    title_->SetColor(51, 66, 89);
    title_->SetHitTestCode(kHtCaption);
  }
  // Trees are complete before they are handed to the router, as screens build them.
  void Open(HostWindow* host) {
    host->GetAdapter()->SetRoot(root_.get());
    ASSERT_NE(host->Create(0, {100, 100, 500, 400}), 0u);
    host->ShowWindow(true);
    ASSERT_TRUE(RunUntil([&] {
      Rect r = host->GetScreenRect();
      return r.left == 100 && r.top == 100;
    })) << "window not placed";
    RunFor(std::chrono::milliseconds(200));
  }
  Point Screen(HostWindowBase* host, Point client) {
    Rect r = host->GetScreenRect();
    return {r.left + client.x, r.top + client.y};
  }
  bool MoveTo(HostWindowBase* host, Point client) {
    Point p = Screen(host, client);
    return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)});
  }
  bool ClickAt(HostWindowBase* host, Point client) {
    return MoveTo(host, client) && Xdo({"click", "1"});
  }

  RefPtr<FillControl> root_;
  RefPtr<FillControl> title_;
};

TEST_F(HostWindowX11, ClickCallsTheHandlerAndHoverChangesThePicture) {
  HostWindow host;
  Build(&host);
  auto button =
      Add<ButtonControl>(root_.get(), kButtonControl, "okbtn", "relative:ltlt", {20, 60, 120, 100});
  std::string normal = SolidPng(dir_, "n.png", 255, 0, 0);
  std::string hover = SolidPng(dir_, "h.png", 0, 255, 0);
  button->SetImages(normal, hover, hover, normal);
  auto clicks = MakeRef<Clicks>();
  button->AddEventHandler(clicks.get());
  Open(&host);

  Point inside = Screen(&host, {70, 80});
  EXPECT_EQ(ScreenPixel(inside.x, inside.y), 0xFF0000);
  ASSERT_TRUE(MoveTo(&host, {70, 80}));
  ASSERT_TRUE(RunUntil([&] { return button->GetState() == ButtonControl::kHover; }));
  EXPECT_TRUE(RunUntil([&] { return ScreenPixel(inside.x, inside.y) == 0x00FF00; }));

  ASSERT_TRUE(Xdo({"click", "1"}));
  EXPECT_TRUE(RunUntil([&] { return clicks->names.size() == 1; }));
  EXPECT_THAT(clicks->names, Contains("okbtn"));

  // Leaving the window ends the hover.
  ASSERT_TRUE(MoveTo(&host, {600, 500}));
  EXPECT_TRUE(RunUntil([&] { return button->GetState() == ButtonControl::kNormal; }));
  WindowHandle handle = host.GetHwnd();
  EXPECT_EQ(FindHost(handle), &host);
  host.DestroyWindow();
  EXPECT_EQ(FindHost(handle), nullptr);
}

TEST_F(HostWindowX11, ADragOnACaptionControlMovesTheWindow) {
  HostWindow host;
  Build(&host);
  Open(&host);
  Rect before = host.GetScreenRect();
  Point grab = Screen(&host, {200, 15});
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(grab.x), std::to_string(grab.y)}));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(grab.x + 60), std::to_string(grab.y + 40)}));
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(grab.x + 120), std::to_string(grab.y + 80)}));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(RunUntil([&] {
    Rect now = host.GetScreenRect();
    return now.left == before.left + 120 && now.top == before.top + 80;
  })) << "window at "
      << host.GetScreenRect().left << "," << host.GetScreenRect().top;
}

TEST_F(HostWindowX11, AWindowManagerCloseRequestClicksTheCloseButton) {
  HostWindow host;
  Build(&host);
  auto close = Add<ButtonControl>(title_.get(), kButtonControl, "closebtn", "relative:rtrt",
                                  {-29, 8, -12, 26});
  auto clicks = MakeRef<Clicks>();
  close->AddEventHandler(clicks.get());
  Open(&host);
  ASSERT_TRUE(ClickAt(&host, {200, 200}));  // make it the active window
  EXPECT_TRUE(RunUntil([&] { return GetActiveHostWindow() == host.GetHwnd(); }));
  ASSERT_TRUE(Xdo({"key", "alt+F4"}));
  EXPECT_TRUE(RunUntil([&] { return clicks->names.size() == 1; }));
  // The screen decides; the window is still there.
  EXPECT_TRUE(host.IsWindow());
  EXPECT_TRUE(host.IsWindowVisible());

  // What a screen's minimise button does.
  host.Minimize();
  EXPECT_TRUE(RunUntil([&] { return host.IsMinimized(); }));
  host.BringToTop();
  EXPECT_TRUE(RunUntil([&] { return !host.IsMinimized(); }));
}

TEST_F(HostWindowX11, EditsShowCueTextMaskPasswordsAndPassKeysToTheWindow) {
  KeyFilter keys;  // outlives the window, which consults it up to its destruction
  HostWindow host;
  Build(&host);
  auto user = Add<NativeEditControl>(root_.get(), kNativeEditControl, "username", "relative:ltlt",
                                     {10, 50, 390, 96});
  user->SetCueText("请输入登录手机号");
  user->SetNormalImage(GetResPath("username_normal.png"));
  user->SetFocusImage(GetResPath("username_hover.png"));
  user->SetMargins(52, 11, 4, 11);
  user->SetFont(16);
  user->SetTextColor(169, 169, 169);
  auto password = Add<NativeEditControl>(root_.get(), kNativeEditControl, "password",
                                         "relative:ltlt", {10, 130, 390, 176});
  password->SetCueText("输入登录密码");
  password->SetPasswordMode();
  password->SetMargins(52, 11, 4, 11);
  // As the login form does: Tab moves between the edits, a press elsewhere takes the focus.
  keys.onKey = [&](WParam key) {
    if (key == kVkTab) {
      NativeEditControl* next = user->IsFocused() ? password.get() : user.get();
      host.SetFocus();
      next->SetFocused(true);
      next->SelectAll();
    }
  };
  keys.onPress = [&] { host.SetFocus(); };
  host.GetAdapter()->AddMessageFilter(&keys);
  Open(&host);

  EXPECT_EQ(user->GetText(), "请输入登录手机号");
  // Inside the margins 52, 11, 4, 11: the native edit stands exactly there.
  EXPECT_EQ(user->EditRect(), (Rect{62, 61, 386, 85}));
  EXPECT_EQ(user->NativeRect(), (Rect{62, 61, 386, 85}));
  ASSERT_TRUE(ClickAt(&host, {200, 73}));
  ASSERT_TRUE(RunUntil([&] { return user->IsFocused(); }));
  EXPECT_EQ(user->GetText(), "");  // the cue goes when the edit takes the focus

  ASSERT_TRUE(Xdo({"type", "--delay", "20", "13800138000"}));
  ASSERT_TRUE(RunUntil([&] { return user->GetText() == "13800138000"; }));
  EXPECT_EQ(user->ShownMaskChar(), 0u);  // a plain edit never masks
  EXPECT_EQ(user->CaretPosition(), 11);

  // The caret keys and Delete work inside the edit, and the window hears them too.
  keys.keys.clear();
  ASSERT_TRUE(Xdo({"key", "Left", "Left", "Delete"}));
  EXPECT_TRUE(RunUntil([&] { return user->GetText() == "1380013800"; }));
  EXPECT_EQ(user->CaretPosition(), 9);
  EXPECT_EQ(keys.keys, (std::vector<WParam>{kVkLeft, kVkLeft, kVkDelete}));

  // Tab reaches the window, which moves on to the password edit.
  ASSERT_TRUE(Xdo({"key", "Tab"}));
  ASSERT_TRUE(RunUntil([&] { return password->IsFocused(); }));
  EXPECT_EQ(password->GetText(), "");
  EXPECT_EQ(password->ShownMaskChar(), U'\u25CF');
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "s3cret"}));
  ASSERT_TRUE(RunUntil([&] { return password->GetText() == "s3cret"; }));
  EXPECT_EQ(password->ShownMaskChar(), U'\u25CF');

  keys.keys.clear();
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(RunUntil([&] { return !keys.keys.empty(); }));
  EXPECT_EQ(keys.keys, std::vector<WParam>{kVkReturn});
  EXPECT_TRUE(password->IsFocused());  // Enter is the window's, not a focus move

  // Emptied and left, the password edit shows its cue in clear again.
  ASSERT_TRUE(Xdo({"key", "ctrl+a", "BackSpace"}));
  ASSERT_TRUE(RunUntil([&] { return password->GetText().empty(); }));
  ASSERT_TRUE(ClickAt(&host, {200, 250}));
  ASSERT_TRUE(RunUntil([&] { return !password->IsFocused(); }));
  EXPECT_EQ(password->GetText(), "输入登录密码");
  EXPECT_EQ(password->ShownMaskChar(), 0u);
  EXPECT_EQ(user->GetText(), "1380013800");  // a filled edit keeps its text
}

class CloseWatch : public IHostMessageFilter {
 public:
  int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override {
    if (message == kWmClose)
      ++closes;
    return 0;
  }
  int closes = 0;
};

class SelectionSink : public IComboBoxListEvent {
 public:
  void OnSelectionChanged(ComboBoxListControl* combo) override {
    selections.push_back(combo->GetCurSel());
  }
  std::vector<int> selections;
};

TEST_F(HostWindowX11, ChoosingAnItemInTheDropDownSelectsItAndTellsTheSink) {
  HostWindow host;
  Build(&host);
  auto combo = Add<ComboBoxListControl>(root_.get(), kComboBoxListControl, "mic", "relative:ltlt",
                                        {20, 60, 220, 90});
  combo->SetBackgroundImage(GetResPath("combo_bkg.png"));
  combo->SetMargins(5, 0, 25, 0);
  EXPECT_EQ(combo->AddString("默认设备"), 0);
  EXPECT_EQ(combo->AddString("麦克风 (USB)"), 1);
  EXPECT_EQ(combo->AddString("耳机"), 2);
  EXPECT_EQ(combo->SetCurSel(0), 0);
  EXPECT_EQ(combo->SetCurSel(5), kComboError);
  combo->SetCurSel(0);
  SelectionSink sink;
  combo->SetEventSink(&sink);
  Open(&host);

  ASSERT_TRUE(ClickAt(&host, {120, 75}));
  RunFor(std::chrono::milliseconds(300));
  // The list opens under the box, 25 pixels an item: the item under the mouse is blue,
  // the others white (looked at beside the text, at the item's right end).
  ASSERT_TRUE(MoveTo(&host, {60, 90 + 25 + 13}));
  Point second = Screen(&host, {210, 90 + 25 + 13});
  Point first = Screen(&host, {210, 90 + 13});
  EXPECT_TRUE(RunUntil([&] { return ScreenPixel(second.x, second.y) == 0x31A2FD; }))
      << std::hex << ScreenPixel(second.x, second.y);
  EXPECT_EQ(ScreenPixel(first.x, first.y), 0xFFFFFF);
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(RunUntil([&] { return !sink.selections.empty(); }));
  EXPECT_EQ(sink.selections, std::vector<int>{1});
  std::string text;
  ASSERT_TRUE(combo->GetLBText(combo->GetCurSel(), &text));
  EXPECT_EQ(text, "麦克风 (USB)");
  EXPECT_FALSE(combo->GetLBText(3, &text));
}

// Opened by a click, the list stands under its box exactly as wide as it, in a one-pixel
// frame, 25 pixels an entry; each entry's text starts at the box's left margin inside
// the frame (one pixel right of where the box shows it); the current entry is lit until
// the pointer goes over another. A narrow box (the annotation toolbar's size list) and a
// wide one (the device test's lists), each with its own margin.
TEST_F(HostWindowX11, TheOpenListIsAsWideAsItsBoxWithTheTextAtTheMarginAndTheCurrentEntryLit) {
  struct Case {
    Rect box;
    int margin;
    std::vector<std::string> items;
    int current;
  };
  const Case cases[] = {
      {{30, 60, 74, 82}, 5, {"18", "20", "22", "24", "26", "28"}, 1},
      {{120, 60, 328, 88}, 9, {"默认设备", "麦克风 (USB)", "耳机"}, 2},
  };
  HostWindow host;
  Build(&host);
  root_->SetColor(120, 160, 120);  // the list's white stands out
  std::string background = SolidPng(dir_, "box.png", 230, 230, 230);
  std::vector<RefPtr<ComboBoxListControl>> combos;
  for (const Case& c : cases) {
    auto combo =
        Add<ComboBoxListControl>(root_.get(), kComboBoxListControl, "list", "relative:ltlt", c.box);
    combo->SetBackgroundImage(background);
    combo->SetMargins(c.margin, 0, 25, 0);
    for (const std::string& item : c.items)
      combo->AddString(item);
    combo->SetCurSel(c.current);
    combos.push_back(combo);
  }
  Open(&host);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.items.front());
    const int rows = static_cast<int>(c.items.size());
    Point corner = Screen(&host, {c.box.left, c.box.top});
    Rect box{corner.x, corner.y, corner.x + c.box.Width(), corner.y + c.box.Height()};
    Rect area{box.left - 60, box.top, box.right + 60, box.bottom + rows * 25 + 30};
    ScreenArea closed;
    ASSERT_TRUE(GrabScreen(area, &closed));
    // The box shows the current entry's text from its left margin.
    const long boxFill = closed.At(box.left + 2, (box.top + box.bottom) / 2);
    const int boxInk =
        InkLeft(closed, box.left + 1, box.right - 25, box.top + 2, box.bottom - 2, boxFill);
    ASSERT_GE(boxInk, box.left + c.margin);
    ASSERT_LE(boxInk, box.left + c.margin + 2);

    ASSERT_TRUE(ClickAt(&host, {(c.box.left + c.box.right) / 2, (c.box.top + c.box.bottom) / 2}));
    OpenListLook look;
    ScreenArea open;
    ASSERT_TRUE(RunUntil([&] {
      return GrabScreen(area, &open) && FindOpenList(closed, open, box, rows, 25, &look) &&
             look.frame.Height() >= rows * 25;
    })) << "no list opened";
    EXPECT_EQ(look.frame, (Rect{box.left, box.bottom, box.right, box.bottom + rows * 25 + 2}));
    for (int row = 0; row < rows; ++row) {
      SCOPED_TRACE(c.items[row]);
      EXPECT_EQ(look.rowFill[row], row == c.current ? 0x31A2FD : 0xFFFFFF)
          << std::hex << look.rowFill[row];
      EXPECT_GE(look.inkLeft[row], look.frame.left + 1 + c.margin);
      EXPECT_LE(look.inkLeft[row], look.frame.left + 1 + c.margin + 2);
      if (row == c.current) {
        EXPECT_EQ(look.inkLeft[row] - look.frame.left, boxInk - box.left + 1);
      }
    }
    ASSERT_TRUE(Xdo({"key", "Escape"}));
    ASSERT_TRUE(RunUntil([&] { return GrabScreen(area, &open) && open.pixels == closed.pixels; }))
        << "the list did not close";
    EXPECT_EQ(combos[i]->GetCurSel(), c.current);  // dismissed: nothing chosen
  }
}

TEST_F(HostWindowX11, AModalDialogDisablesItsOwnerAndReturnsTheEndDialogValue) {
  HostWindow host;
  Build(&host);
  auto open =
      Add<ButtonControl>(root_.get(), kButtonControl, "open", "relative:ltlt", {20, 60, 120, 100});
  auto clicks = MakeRef<Clicks>();
  open->AddEventHandler(clicks.get());

  int modalResult = -100;
  bool ownerEnabledInside = true;
  int closeRequests = 0;
  std::unique_ptr<ChildProcess> driverTool;
  std::string title;
  Rect dialogRect;
  WindowHandle dialogHandle = 0;
  clicks->onClick = [&](UIControlBase* c) {
    if (c->GetName() != "open")
      return;
    HostDialog dialog;
    auto face = Add<FillControl>(nullptr, kFillControl, "eage", "inherite", {});
    face->SetColor(242, 242, 242);
    auto ok = Add<ButtonControl>(face.get(), kButtonControl, "okbtn", "relative:lblb",
                                 {100, -50, 200, -15});
    ok->SetImages(GetResPath("box_ok_normal.png"), GetResPath("box_ok_hover.png"),
                  GetResPath("box_ok_hover.png"), GetResPath("box_ok_normal.png"));
    auto okClicks = MakeRef<Clicks>();
    okClicks->onClick = [&](UIControlBase* button) {
      ownerEnabledInside = host.IsWindowEnabled();
      auto* found = dynamic_cast<HostDialog*>(FindHost(button->GetHwnd()));
      title = found ? found->GetWindowText() : "";
      dialogRect = found ? found->GetScreenRect() : Rect{};
      dialogHandle = button->GetHwnd();
      if (found)
        found->EndDialog(7);
    };
    ok->AddEventHandler(okClicks.get());
    dialog.GetAdapter()->SetRoot(face.get());
    dialog.SetSize({0, 0, 300, 200});
    dialog.SetCentered(true);
    // A close request from the window manager, then OK, sent while the dialog's own loop
    // runs (one xdotool run, so no loop of the test's is nested in the dialog's).
    CloseWatch watch;
    dialog.GetAdapter()->AddMessageFilter(&watch);
    platform::MessageWindow driver([&](std::uint32_t id, WParam, LParam) {
      // Once the dialog stands where it opens (over its owner's middle).
      Rect d = dialog.GetScreenRect();
      if (id == kWmTimer && !driverTool && dialog.IsWindowVisible() && d.left > 100) {
        driverTool = ChildProcess::Start(
            {"xdotool", "key", "alt+F4", "sleep", "0.5", "mousemove", std::to_string(d.left + 150),
             std::to_string(d.bottom - 32), "sleep", "0.2", "click", "1"},
            {"DISPLAY=" + display()});
      }
      return LResult{0};
    });
    driver.SetTimer(1, std::chrono::milliseconds(20));
    modalResult = dialog.DoModal(host.GetHwnd());
    closeRequests = watch.closes;
  };
  Open(&host);

  ASSERT_TRUE(ClickAt(&host, {70, 80}));
  ASSERT_TRUE(RunUntil([&] { return modalResult != -100; }, std::chrono::seconds(30)));
  EXPECT_EQ(modalResult, 7);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_EQ(closeRequests, 1);  // heard, and it did not end the dialog
  EXPECT_TRUE(host.IsWindowEnabled());
  EXPECT_EQ(title, "HostDialog");
  // 300 x 200, centred over the owner (400 x 300 at 100, 100).
  EXPECT_EQ(dialogRect.Width(), 300);
  EXPECT_EQ(dialogRect.Height(), 200);
  EXPECT_NEAR(dialogRect.left, 150, 2);
  EXPECT_NEAR(dialogRect.top, 150, 2);
  EXPECT_EQ(FindHost(dialogHandle), nullptr);
}

}  // namespace
}  // namespace UIControl

namespace UIControl {
namespace {

TEST_F(HostWindowX11, CursorFilesLoadWithTheirHotSpot) {
  // A cursor file as drawing tools ship them: a 16 x 16 picture whose hot spot is (3, 5).
  std::string png = dir_.Sub("pencil.png");
  std::string cur = dir_.Sub("pencil.cur");
  ASSERT_TRUE(RunTool({"convert", "-size", "16x16", "xc:red", png}));
  ASSERT_TRUE(RunTool({"convert", png, "ico:" + cur}));
  std::string bytes = ReadFile(cur);
  ASSERT_GT(bytes.size(), 22u);
  bytes[2] = 2;   // type: cursor
  bytes[10] = 3;  // hot spot x (little endian)
  bytes[11] = 0;
  bytes[12] = 5;  // hot spot y
  bytes[13] = 0;
  FILE* file = std::fopen(cur.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  Point hot;
  int id = LoadCursorFile(cur, &hot);
  EXPECT_GT(id, 0);
  EXPECT_EQ(hot, (Point{3, 5}));
  EXPECT_EQ(LoadCursorFile(cur), id);  // loaded once
  EXPECT_EQ(LoadCursorFile(dir_.Sub("missing.cur")), 0);

  HostWindow host;
  Build(&host);
  Open(&host);
  WindowSystem().SetFileCursor(host.GetHwnd(), id);  // must not disturb the window
  EXPECT_TRUE(host.IsWindowVisible());
}

}  // namespace
}  // namespace UIControl

namespace UIControl {
namespace {

TEST_F(HostWindowX11, ALayeredWindowRedrawsItselfAndTellsItsListenersWhenGone) {
  std::vector<WindowHandle> gone;
  int paints = 0;
  class PaintCounter : public IHostMessageFilter {
   public:
    explicit PaintCounter(int* count) : count_(count) {}
    int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override {
      if (message == kWmPaint)
        ++*count_;
      return 0;
    }

   private:
    int* count_;
  } counter(&paints);
  WindowHandle handle = 0;
  {
    LayeredHostWindow layered;
    layered.GetAdapter()->SetRoot(MakeRef<LayoutControl>().get());
    layered.GetAdapter()->AddMessageFilter(&counter);
    EXPECT_EQ(layered.AddWindowListener(nullptr, [](WindowHandle) {}), 0);
    EXPECT_EQ(layered.AddWindowListener(&gone, [&](WindowHandle w) { gone.push_back(w); }), 1);
    handle = layered.Create(0, {300, 300, 400, 400});
    ASSERT_NE(handle, 0u);
    layered.ShowWindow(true);
    // Nothing changes in its tree, yet it keeps painting every 50 ms.
    EXPECT_TRUE(RunUntil([&] { return paints >= 5; }));
  }
  EXPECT_EQ(gone, std::vector<WindowHandle>{handle});
}

}  // namespace
}  // namespace UIControl
