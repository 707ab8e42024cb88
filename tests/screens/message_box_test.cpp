// The message box on a real X server: the button row, the results, and the owner that
// ignores input while the box runs.
#include <gtest/gtest.h>

#include "screens/message_box.h"
#include "screens/screen_kit.h"
#include "screens_fixture.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"

namespace screens::testing {
namespace {

using namespace UIControl;

constexpr char kBoxTitle[] = "^朗星台直播工具$";

// Where, inside the box, the centre of button `index` (0-based) of a row of `count` is.
std::pair<int, int> ButtonCentre(int count, int index) {
  int left = 1 + MsgBox::FirstButtonLeft(count) + 110 * index;
  return {left + 50, 320 - 1 - 70 + 17};
}

// An owner window with one button that counts its clicks.
class OwnerWindow {
 public:
  OwnerWindow() : events_(MakeRef<ControlEvents>()) {
    auto root = AddControl<FillControl>(nullptr, kFillControl, "root", "inherite");
    root->SetColor(240, 240, 240);
    button_ = AddControl<ButtonControl>(root.get(), kButtonControl, "counter", "relative:ltlt", 20,
                                        20, 120, 60);
    button_->SetText("count");
    button_->AddEventHandler(events_.get());
    events_->SetOnClick([this](UIControlBase*) {
      ++clicks;
      return 1;
    });
    window.GetAdapter()->SetRoot(root.get());
    window.Create(0, {40, 40, 40 + 900, 40 + 700}, "owner");
    window.ShowWindow(true);
  }
  ~OwnerWindow() { events_->Reset(); }

  HostWindow window;
  int clicks = 0;
  RefPtr<ControlEvents> events_;
  RefPtr<ButtonControl> button_;
};

class MessageBoxTest : public ScreensTest {};

TEST_F(MessageBoxTest, ButtonRowIsCentredAndCountClamped) {
  struct Case {
    int count, clamped, left;
  };
  for (Case c : {Case{-1, 1, 190}, Case{0, 1, 190}, Case{1, 1, 190}, Case{2, 2, 135},
                 Case{3, 3, 80}, Case{7, 3, 80}}) {
    EXPECT_EQ(MsgBox::ClampButtonCount(c.count), c.clamped) << c.count;
    EXPECT_EQ(MsgBox::FirstButtonLeft(c.count), c.left) << c.count;
  }
}

// First of the boxes on this server: a window created after earlier boxes were
// destroyed has been seen to miss its first real clicks (noted for the toolkit).
TEST_F(MessageBoxTest, OwnerIgnoresClicksWhileTheBoxRunsAndIsEnabledAfter) {
  OwnerWindow owner;
  ASSERT_TRUE(RunUntil([&] { return owner.window.IsWindowVisible(); }));
  ASSERT_TRUE(Xdo({"search", "--sync", "--name", "^owner$", "windowactivate", "--sync", "%1"}));
  // The window manager may still move a window it has just mapped: take the owner's
  // place on the screen once it has stayed put for a moment.
  Rect screen = owner.window.GetScreenRect();
  for (int settled = 0, rounds = 0; settled < 3 && rounds < 30; ++rounds) {
    RunFor(std::chrono::milliseconds(100));
    Rect now = owner.window.GetScreenRect();
    settled = (now.left == screen.left && now.top == screen.top) ? settled + 1 : 0;
    screen = now;
  }
  Rect button = owner.button_->GetRect();
  std::string ownerX = std::to_string(screen.left + button.left + 30);
  std::string ownerY = std::to_string(screen.top + button.top + 20);
  ASSERT_TRUE(Xdo({"mousemove", ownerX, ownerY, "click", "1"}));
  ASSERT_TRUE(RunUntil([&] { return owner.clicks == 1; }));

  // Real clicks (through the X server's input, as a user's): one on the owner while the
  // box runs, then the box's second button.
  auto [x, y] = ButtonCentre(2, 1);
  auto input = ShellLater(std::string("xdotool search --sync --onlyvisible --name '") + kBoxTitle +
                          "' > /dev/null; sleep 0.4; xdotool mousemove " + ownerX + " " + ownerY +
                          " click 1; sleep 0.3; xdotool search --onlyvisible --name '" + kBoxTitle +
                          "' mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) +
                          "; xdotool click 1");
  ASSERT_TRUE(input);
  EXPECT_TRUE(owner.window.IsWindowEnabled());
  EXPECT_EQ(MsgBox::Show(&owner.window, "确认", "要结束吗?", 2, "确定", "取消"), 2);
  EXPECT_EQ(input->WaitFor(std::chrono::seconds(5)), 0);
  EXPECT_EQ(owner.clicks, 1);
  EXPECT_TRUE(owner.window.IsWindowEnabled());

  // The same click reaches the owner once the box is gone.
  ASSERT_TRUE(Xdo({"mousemove", ownerX, ownerY, "click", "1"}));
  EXPECT_TRUE(RunUntil([&] { return owner.clicks == 2; }));
}

TEST_F(MessageBoxTest, EachButtonGivesItsNumber) {
  struct Case {
    int count, press, expected;
  };
  OwnerWindow owner;
  ASSERT_TRUE(RunUntil([&] { return owner.window.IsWindowVisible(); }));
  for (Case c :
       {Case{1, 0, 1}, Case{2, 0, 1}, Case{2, 1, 2}, Case{3, 1, 2}, Case{3, 2, 3}, Case{9, 2, 3}}) {
    auto [x, y] = ButtonCentre(c.count, c.press);
    auto input = ClickWhenSettled(kBoxTitle, 0, x, y);
    ASSERT_TRUE(input);
    int result = MsgBox::Show(&owner.window, "标题", "内容", c.count, "一", "二", "三");
    EXPECT_EQ(result, c.expected) << "count " << c.count << " button " << c.press;
    // The helper sees the box go once the loop has passed its end on to the X server.
    EXPECT_EQ(WaitChild(*input), 0);
  }
}

TEST_F(MessageBoxTest, CloseRequestAnswersAsSecondButtonAndNoOwnerIsNeeded) {
  // The key goes through the X server's input: the window manager closes the box.
  auto input = ShellLater(std::string("xdotool search --sync --onlyvisible --name '") + kBoxTitle +
                          "' > /dev/null; sleep 0.5; xdotool key alt+F4");
  ASSERT_TRUE(input);
  EXPECT_EQ(MsgBox::Show(nullptr, "提示", "网络已断开", 1, "确定"), 2);
  EXPECT_EQ(input->WaitFor(std::chrono::seconds(5)), 0);
}

}  // namespace
}  // namespace screens::testing
