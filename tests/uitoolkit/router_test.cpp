/*
 * Sends made-up window messages to the router and checks which controls hear of them and in what
 * order. The fixture builds a tree under one root, hangs recorders on it that write to one shared
 * log, and then starts the router, which must come before any mouse message because controls get
 * their window and rectangles from the create and size messages. The tests at the end need no
 * window: they check handler positions, references and the freeing of a control tree.
 */
#include "uitoolkit/ui_host_window_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uitoolkit/fake_window_system.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/ui_control_base.h"
#include "uitoolkit/window_messages.h"

namespace UIControl {
namespace {

using ::testing::ElementsAre;

constexpr WindowHandle kWindow = 7;

// Writes every call it gets into a shared log as "event:name".
class Recorder : public DefaultUIEventHandler {
 public:
  Recorder(std::vector<std::string>* log, int answer = 1) : log_(log), answer_(answer) {}

  // The entry is written before the base handler runs, so enter or leave entries that the base
  // call gives rise to come after the move in the log.
  int OnMouseMove(UIControlBase* c, WParam k, int x, int y) override {
    log_->push_back("move:" + c->GetName());
    DefaultUIEventHandler::OnMouseMove(c, k, x, y);
    return answer_;
  }
  int OnLButtonDown(UIControlBase* c, WParam, int, int) override {
    log_->push_back("down:" + c->GetName());
    if (onDown)
      onDown(c);
    return answer_;
  }
  int OnLButtonUp(UIControlBase* c, WParam, int, int) override {
    log_->push_back("up:" + c->GetName());
    return answer_;
  }
  int OnMouseEnter(UIControlBase* c) override {
    log_->push_back("enter:" + c->GetName());
    return 0;
  }
  int OnMouseLeave(UIControlBase* c) override {
    log_->push_back("leave:" + c->GetName());
    return 0;
  }

  // Called from inside the button-down, after its log entry, so a test can change the router's
  // state in the middle of an event. Empty unless a test sets it.
  std::function<void(UIControlBase*)> onDown;

 private:
  std::vector<std::string>* log_;
  int answer_;
};

class Owner : public IHostWindow {
 public:
  Owner() : router(this) {}
  WindowHandle GetHwnd() const override { return kWindow; }
  UIHostWindowAdapter* GetAdapter() override { return &router; }
  UIHostWindowAdapter router;
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_.windows.insert(kWindow);
    root_ = Make("UIRoot", "inherite", {});
  }
  // Members are freed after TearDown, so the router gets the destroy message while its owner and
  // the root are still there.
  void TearDown() override {
    LResult result = 0;
    owner_.router.ProcessWindowMessage(kWindow, kWmDestroy, 0, 0, &result);
  }

  // Ids count up from 100 because AddChild refuses an id that is already in the tree. Without a
  // parent the control stays unattached, which is how the root is made.
  RefPtr<UIControlBase> Make(const std::string& name,
                             const char* rule,
                             Rect numbers,
                             UIControlBase* parent = nullptr) {
    RefPtr<UIControlBase> control = MakeRef<LayoutControl>();
    control->SetIdentity(nextId_++, 1);
    control->SetName(name);
    control->SetLayout(rule, &numbers);
    if (parent)
      parent->AddChild(control.get());
    return control;
  }

  // An answer of 1 ends the search for a taker, 0 lets the controls behind see the event too. The
  // result may be dropped, since the control keeps its own reference to the recorder.
  RefPtr<Recorder> Listen(UIControlBase* control, int answer = 1) {
    auto recorder = MakeRef<Recorder>(&log_, answer);
    control->AddEventHandler(recorder.get());
    return recorder;
  }

  // The root has to be set first, so that the create message can hand the window to the controls
  // and the size message can lay them out in 200 by 100.
  void Start() {
    owner_.router.SetRoot(root_.get());
    Send(kWmCreate);
    Send(kWmSize, 0, MakeLParam(200, 100));
  }
  // Gives back whether the router handled the message; Answer below gives the message's result
  // instead.
  bool Send(std::uint32_t message, WParam w = 0, LParam l = 0) {
    LResult result = 0;
    return owner_.router.ProcessWindowMessage(kWindow, message, w, l, &result);
  }
  LResult Answer(std::uint32_t message, WParam w = 0, LParam l = 0) {
    // A value the tests do not expect, so a result the router left unwritten shows up as a
    // failure.
    LResult result = -99;
    owner_.router.ProcessWindowMessage(kWindow, message, w, l, &result);
    return result;
  }
  void Move(int x, int y) { Send(kWmMouseMove, 0, MakeLParam(x, y)); }
  void Down(int x, int y) { Send(kWmLButtonDown, kMkLButton, MakeLParam(x, y)); }
  void Up(int x, int y) { Send(kWmLButtonUp, 0, MakeLParam(x, y)); }

  testing::FakeWindowSystem windows_;
  Owner owner_;
  RefPtr<UIControlBase> root_;
  std::vector<std::string> log_;
  int nextId_ = 100;
};

TEST_F(RouterTest, LeaveOfTheOldControlComesBeforeEnterOfTheNew) {
  auto a = Make("a", "absolute", {0, 0, 50, 50}, root_.get());
  auto b = Make("b", "absolute", {50, 0, 100, 50}, root_.get());
  Listen(a.get());
  Listen(b.get());
  Start();

  Move(10, 10);
  Move(20, 20);  // still on a: no second enter
  Move(60, 10);
  // The move to (60, 10) is outside a, so a is left before b even sees the move, and b is entered
  // after it.
  EXPECT_THAT(log_, ElementsAre("move:a", "enter:a", "move:a", "leave:a", "move:b", "enter:b"));
  EXPECT_EQ(owner_.router.GetHotControl(), b.get());
  EXPECT_TRUE(b->IsHovered());
  EXPECT_FALSE(a->IsHovered());
}

TEST_F(RouterTest, AControlOnTopTakesTheHoverFromTheOneBelowIt) {
  auto below = Make("below", "absolute", {0, 0, 100, 100}, root_.get());
  auto top = Make("top", "absolute", {0, 0, 40, 40}, root_.get());
  Listen(below.get());
  Listen(top.get());
  Start();

  Move(70, 70);
  Move(20, 20);  // still inside "below", but "top" lies over it
  // The mouse has not left the old control's rectangle, and here its leave comes after the new
  // control's move, not before it as in the test above. It still comes before the enter.
  EXPECT_THAT(log_,
              ElementsAre("move:below", "enter:below", "move:top", "leave:below", "enter:top"));
}

TEST_F(RouterTest, LeavingTheWindowEndsTheHover) {
  auto a = Make("a", "absolute", {0, 0, 50, 50}, root_.get());
  Listen(a.get());
  Start();
  Move(10, 10);
  Send(kWmMouseLeave);
  EXPECT_THAT(log_, ElementsAre("move:a", "enter:a", "leave:a"));
  EXPECT_EQ(owner_.router.GetHotControl(), nullptr);
}

TEST_F(RouterTest, TheCaptureControlGetsMovesAndTheReleaseOutsideIt) {
  auto knob = Make("knob", "absolute", {0, 0, 20, 20}, root_.get());
  auto other = Make("other", "absolute", {100, 0, 200, 100}, root_.get());
  auto recorder = Listen(knob.get());
  Listen(other.get());
  // The capture is taken while the button-down is being handled, so the very next move already
  // goes to the knob.
  recorder->onDown = [this](UIControlBase* c) { owner_.router.SetCaptureControl(c); };
  Start();

  Down(5, 5);
  Move(150, 50);  // over "other", but the knob has the mouse
  Up(150, 50);
  // Moves go to the capture control wherever the mouse is; its hover follows them.
  EXPECT_THAT(log_, ElementsAre("down:knob", "move:knob", "enter:knob", "up:knob"));

  // Null gives the capture up, and the same point (150, 50) is again served by position.
  owner_.router.SetCaptureControl(nullptr);
  log_.clear();
  Up(150, 50);
  EXPECT_THAT(log_, ElementsAre("up:other"));
}

TEST_F(RouterTest, ADisabledControlAndItsChildrenGetNothing) {
  auto panel = Make("panel", "absolute", {0, 0, 100, 100}, root_.get());
  auto button = Make("button", "relative:ltlt", {10, 10, 50, 50}, panel.get());
  Listen(panel.get());
  Listen(button.get());
  Start();

  // Only the panel is disabled; the button inside it keeps its own state, so enabling the panel
  // again is enough to bring the button back.
  panel->SetEnabled(false);
  Move(20, 20);
  Down(20, 20);
  Up(20, 20);
  EXPECT_TRUE(log_.empty());

  panel->SetEnabled(true);
  Down(20, 20);
  EXPECT_THAT(log_, ElementsAre("down:button"));
}

TEST_F(RouterTest, ASubtreeWhoseLastHandlerWasRemovedGetsNothing) {
  auto panel = Make("panel", "absolute", {0, 0, 100, 100}, root_.get());
  auto button = Make("button", "relative:ltlt", {10, 10, 50, 50}, panel.get());
  Listen(root_.get());
  // The temporary reference ends with this statement, leaving the control's own as the one that
  // keeps the recorder alive until it is removed.
  int position = button->AddEventHandler(MakeRef<Recorder>(&log_).get());
  Start();

  Down(20, 20);
  EXPECT_THAT(log_, ElementsAre("down:button"));
  EXPECT_EQ(button->RemoveEventHandler(position), 1);
  EXPECT_EQ(panel->CountEventHandlers(), 0);
  log_.clear();
  // The point still lies in the button and the panel, but neither has a handler now, so the click
  // falls through to the root.
  Down(20, 20);
  EXPECT_THAT(log_, ElementsAre("down:UIRoot"));
}

TEST_F(RouterTest, AChildOutsideItsParentGetsTheMouseOnlyWhereTheParentReaches) {
  auto parent = Make("parent", "absolute", {0, 0, 50, 50}, root_.get());
  auto child = Make("child", "absolute", {40, 40, 100, 100}, parent.get());
  Listen(child.get());
  Start();

  // (80, 80) is in the child but past the parent's edge at 50, so nobody gets it; (45, 45) is in
  // both and reaches the child.
  Down(80, 80);
  EXPECT_TRUE(log_.empty());
  Down(45, 45);
  EXPECT_THAT(log_, ElementsAre("down:child"));
}

TEST_F(RouterTest, AControlAnsweringZeroLetsTheOneBelowAndTheParentSeeTheEvent) {
  auto below = Make("below", "absolute", {0, 0, 100, 100}, root_.get());
  auto top = Make("top", "absolute", {0, 0, 100, 100}, root_.get());
  Listen(root_.get());
  Listen(below.get(), 0);
  Listen(top.get(), 0);
  Start();
  Up(10, 10);
  // The sibling added last lies on top and is asked first; the parent comes after its children.
  EXPECT_THAT(log_, ElementsAre("up:top", "up:below", "up:UIRoot"));
}

// The answer decides whether other controls are asked, not whether the remaining handlers of the
// same control are.
TEST_F(RouterTest, EveryHandlerOfAControlIsCalledEvenAfterOneHandledTheEvent) {
  auto button = Make("button", "absolute", {0, 0, 100, 100}, root_.get());
  Listen(button.get(), 1);
  Listen(button.get(), 1);
  Start();
  Up(10, 10);
  EXPECT_THAT(log_, ElementsAre("up:button", "up:button"));
}

// A nonzero answer consumes the message: later filters and the controls do not get it.
class Filter : public IHostMessageFilter {
 public:
  Filter(std::vector<std::string>* log, std::string name, int answer)
      : log_(log), name_(std::move(name)), answer_(answer) {}
  int FilterMessage(WindowHandle, std::uint32_t, WParam, LParam) override {
    log_->push_back("filter:" + name_);
    return answer_;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int answer_;
};

TEST_F(RouterTest, FiltersAreAskedLastToFirstAndAConsumedMessageStopsThere) {
  auto button = Make("button", "absolute", {0, 0, 100, 100}, root_.get());
  Listen(button.get());
  Start();
  Filter first(&log_, "first", 0);
  Filter second(&log_, "second", 1);
  Filter third(&log_, "third", 0);
  owner_.router.AddMessageFilter(&first);
  owner_.router.AddMessageFilter(&second);
  owner_.router.AddMessageFilter(&third);

  EXPECT_TRUE(Send(kWmLButtonUp, 0, MakeLParam(10, 10)));
  EXPECT_THAT(log_, ElementsAre("filter:third", "filter:second"));

  owner_.router.RemoveMessageFilter(&second);
  log_.clear();
  // False although the button answered 1: a mouse message given to a control is still reported as
  // not handled. Only the filter made the earlier call true.
  EXPECT_FALSE(Send(kWmLButtonUp, 0, MakeLParam(10, 10)));
  EXPECT_THAT(log_, ElementsAre("filter:third", "filter:first", "up:button"));
  // The filters are locals that end before TearDown sends its destroy message, so they must be
  // taken out of the router here.
  owner_.router.RemoveMessageFilter(&first);
  owner_.router.RemoveMessageFilter(&third);
}

TEST_F(RouterTest, HitTestAnswersCaptionForTitleBarsAndClientForControlsWithHandlers) {
  auto title = Make("nc", "absolute", {0, 0, 200, 30}, root_.get());
  title->SetHitTestCode(kHtCaption);
  auto close = Make("closebtn", "absolute", {170, 5, 190, 25}, title.get());
  Listen(close.get());
  // Hit tests come in screen coordinates and are moved by this origin first: (1010, 510) becomes
  // (10, 10), in the title bar; (1175, 510) becomes (175, 10), on the close button, which wins
  // over the title under it; (1010, 560) becomes (10, 60), below both.
  windows_.origin = {1000, 500};
  Start();

  EXPECT_EQ(Answer(kWmNcHitTest, 0, MakeLParam(1010, 510)), kHtCaption);
  EXPECT_EQ(Answer(kWmNcHitTest, 0, MakeLParam(1175, 510)), kHtClient);
  EXPECT_EQ(Answer(kWmNcHitTest, 0, MakeLParam(1010, 560)), kHtClient);
}

TEST_F(RouterTest, SizeLaysTheTreeOutAndCreateGivesEveryControlTheWindow) {
  auto band = Make("band", "relative:lbrb", {0, -20, 0, 0}, root_.get());
  EXPECT_EQ(band->GetHwnd(), 0u);
  Start();
  EXPECT_EQ(band->GetHwnd(), kWindow);
  Send(kWmSize, 0, MakeLParam(300, 120));
  // Each letter of the rule names the window edge a number counts from: the top is 120 - 20 = 100,
  // and right and bottom sit on the edges at 300 and 120.
  EXPECT_EQ(band->GetRect(), (Rect{0, 100, 300, 120}));
}

TEST_F(RouterTest, PaintAndEraseAreHandledOtherMessagesAreNot) {
  Start();
  EXPECT_TRUE(Send(kWmPaint));
  EXPECT_TRUE(Send(kWmEraseBkgnd));
  EXPECT_EQ(Answer(kWmEraseBkgnd), 1);
  // The size message does its layout work and is still reported as not handled.
  EXPECT_FALSE(Send(kWmSize, 0, MakeLParam(10, 10)));
  EXPECT_FALSE(Send(kWmUser + 5));
}

// ---- tree ownership

class Counted : public DefaultUIEventHandler {
 public:
  // The flag is written from the destructor, so it must outlive the handler.
  explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(ControlTree, AddEventHandlerGivesPositionsAndTakesOneReference) {
  auto control = MakeRef<LayoutControl>();
  bool firstGone = false;
  bool secondGone = false;
  // A handler made with plain new starts without a reference. The first gets one from the test and
  // one from the control, so removal leaves one and Release reaches 0; the second is held by the
  // control alone.
  auto* first = new Counted(&firstGone);
  auto* second = new Counted(&secondGone);
  first->AddRef();  // the test's own reference

  EXPECT_EQ(control->AddEventHandler(first), 1);
  EXPECT_EQ(control->AddEventHandler(first), 1);  // already there: same place, no new ref
  EXPECT_EQ(control->AddEventHandler(second), 2);
  EXPECT_EQ(control->CountEventHandlers(), 2);

  EXPECT_EQ(control->RemoveEventHandler(1), 1);
  EXPECT_FALSE(firstGone);         // the test still holds it...
  EXPECT_EQ(first->Release(), 0);  // ...and held the only other one
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(control->RemoveEventHandler(1), 0);  // the slot stays empty
  // Positions count from 1 and two slots exist, so 3 and 0 are both out of range and answer 0.
  EXPECT_EQ(control->RemoveEventHandler(3), 0);
  EXPECT_EQ(control->RemoveEventHandler(0), 0);
  EXPECT_EQ(control->CountEventHandlers(), 1);
  // A new handler goes after the empty slot, so positions given earlier stay valid.
  EXPECT_EQ(control->AddEventHandler(MakeRef<DefaultUIEventHandler>().get()), 3);

  // Detach lets go of the handlers at once, even though the test still holds the control.
  control->Detach();
  EXPECT_TRUE(secondGone);
}

// Counts live controls through a shared number, so a test can tell whether a whole tree was freed.
class TrackedControl : public LayoutControl {
 public:
  explicit TrackedControl(int* alive) : alive_(alive) { ++*alive_; }
  ~TrackedControl() override { --*alive_; }

 private:
  int* alive_;
};

TEST(ControlTree, DetachOfTheRootFreesTheTreeOnceTheScreensLetGo) {
  int alive = 0;
  {
    RefPtr<TrackedControl> root = MakeRef<TrackedControl>(&alive);
    root->SetIdentity(1, 1);
    for (int i = 0; i < 3; ++i) {
      auto child = MakeRef<TrackedControl>(&alive);
      child->SetIdentity(10 + i, 1);
      ASSERT_EQ(root->AddChild(child.get()), 1);
      auto grandchild = MakeRef<TrackedControl>(&alive);
      grandchild->SetIdentity(20 + i, 1);
      ASSERT_EQ(child->AddChild(grandchild.get()), 1);
    }
    // One root, three children and three grandchildren. The loop's own references are gone by now,
    // so the tree alone keeps the lower six alive.
    EXPECT_EQ(alive, 7);
    // FindChild looks below the direct children: 21 is the grandchild made in the second turn,
    // under child 11.
    EXPECT_EQ(root->FindChild(21)->GetParent()->GetId(), 11);
    EXPECT_EQ(root->FindChild(99), nullptr);
    root->Detach();
  }
  EXPECT_EQ(alive, 0);
}

TEST(ControlTree, AddChildRefusesNullAndAnIdAlreadyInTheSubtree) {
  auto root = MakeRef<LayoutControl>();
  auto child = MakeRef<LayoutControl>();
  auto twin = MakeRef<LayoutControl>();
  root->SetIdentity(1, 1);
  child->SetIdentity(2, 1);
  twin->SetIdentity(2, 1);
  EXPECT_EQ(root->AddChild(nullptr), 0);
  EXPECT_EQ(root->AddChild(child.get()), 1);
  // The twin is another object with the same id 2; the refusal leaves the first child as the only
  // one.
  EXPECT_EQ(root->AddChild(twin.get()), 0);
  EXPECT_EQ(root->Children().size(), 1u);
  root->Detach();
}

}  // namespace
}  // namespace UIControl
