/*
 * Assembles the room window from the class-mode area, the bottom bar and the right column, and
 * keeps the class clock, the network tip and the periodic sync going. Three timers post ticks to
 * the window, where FilterMessage sends each to its task by id. Sync results come back through
 * OnFinish, which counts failures and raises the tip. classStart_ links the parts: a successful
 * start sets it, StopClock clears it, and both the clock text and the close button depend on it.
 * Build must succeed before the timers are started, as they need the window's handle.
 */
#include "screens/ui_room_main.h"

#include <cstdio>

#include "base/user_timer.h"
#include "room/room_control.h"
#include "screens/class_clock.h"
#include "screens/message_box.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

// select_ receives this object as its message box while it is still under construction, so the
// constructor of select_ may keep the reference but not call it.
UIRoomMain::UIRoomMain(const RoomScreenServices& services)
    : services_(services),
      select_(services_, *this),
      bottom_(services_, *this),
      right_(services_),
      events_(MakeRef<screens::ControlEvents>()),
      clock_(services_.timer, kClockTimer),
      tipTimer_(services_.timer, kTipTimer),
      sync_(services_.timer, kSyncTimer) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// Timers stop and the areas detach while the window still exists. All three filters are removed
// before it is destroyed, since messages sent during destruction would otherwise reach objects
// being torn down.
UIRoomMain::~UIRoomMain() {
  if (listening_) {
    services_.room->RemoveHandler(kHandlerName);
    services_.presentations->RemoveHandler(kHandlerName);
  }
  clock_.Stop();
  tipTimer_.Stop();
  sync_.Stop();
  right_.Detach();
  select_.Detach();
  events_->Reset();
  window_.GetAdapter()->RemoveMessageFilter(this);
  window_.GetAdapter()->RemoveMessageFilter(&right_);
  window_.GetAdapter()->RemoveMessageFilter(&select_);
  window_.DestroyWindow();
}

void UIRoomMain::Build() {
  if (built_)
    return;
  // Set before anything can fail, so a failed build is not tried again. Other methods therefore
  // test title_ or the window itself to learn how far it got.
  built_ = true;
  auto root = AddControl<LayoutControl>(nullptr, kLayoutControl, "UIRoot", "inherite");
  if (!root)
    return;
  auto [mainbkg, nc] = screens::AddWindowFrame(root.get(), {242, 242, 242}, events_.get());
  if (!mainbkg)
    return;
  title_ =
      AddControl<TextControl>(nc.get(), kTextControl, "titletext", "relative:ltrb", 102, 0, 0, 0);
  title_->SetText("Lumivox");
  title_->SetTextColor(255, 255, 255);
  title_->SetFontHeight(12);
  title_->AddAlignment(17);
  title_->SetHitTestCode(kHtCaption);

  // The areas meet at x 697 and y 621, and the dividing lines and the areas below repeat these
  // numbers, so they have to change together.
  auto select = AddControl<LayoutControl>(mainbkg.get(), kLayoutControl, "Select", "relative:ltlt",
                                          0, 34, 697, 621);
  select_.Build(select.get(), window_);
  // Over the class-mode area, so they are added after it. The stream tip stays while
  // the publisher reconnects (no timer, no close button), just above the network tip.
  streamTip_ = AddControl<ImageControl>(select.get(), kImageControl, "streamtip", "relative:lblb",
                                        28, -120, 668, -73);
  streamTip_->SetImage(Skin("streamtipbkg.png"));
  streamTip_->SetVisible(false);
  tip_ =
      AddControl<ImageControl>(select.get(), kImageControl, "", "relative:lblb", 28, -67, 668, -20);
  tip_->SetImage(Skin("neterrtipbkg.png"));
  tip_->SetVisible(false);
  auto tipClose = AddControl<ButtonControl>(tip_.get(), kButtonControl, "neterrtipclose",
                                            "relative:rtrt", -33, 7, -1, 39);
  std::string tipClosePicture = Skin("neterrtipclose.png");
  tipClose->SetImages(tipClosePicture, tipClosePicture, tipClosePicture, tipClosePicture);
  tipClose->AddEventHandler(events_.get());

  auto lineBottom = AddControl<ColorLineControl>(
      mainbkg.get(), kColorLineControl, "line_top2bottom", "relative:ltlt", 0, 620, 697, 620);
  lineBottom->SetColor(screens::kLineGrey.r, screens::kLineGrey.g, screens::kLineGrey.b);
  auto bottom = AddControl<LayoutControl>(mainbkg.get(), kLayoutControl, "bottomfather",
                                          "relative:ltlb", 0, 621, 697, 0);
  bottom_.Build(bottom.get());
  auto lineRight = AddControl<ColorLineControl>(mainbkg.get(), kColorLineControl, "line_left2right",
                                                "relative:ltlb", 697, 34, 697, 0);
  lineRight->SetColor(screens::kLineGrey.r, screens::kLineGrey.g, screens::kLineGrey.b);
  auto rightOwner = AddControl<LayoutControl>(mainbkg.get(), kLayoutControl, "rightowner",
                                              "relative:ltrb", 697, 34, 0, 0);
  right_.Build(rightOwner.get());

  window_.GetAdapter()->SetRoot(root.get());
  window_.GetAdapter()->AddMessageFilter(&select_);
  window_.GetAdapter()->AddMessageFilter(&right_);
  window_.GetAdapter()->AddMessageFilter(this);
  if (!window_.Create(0, {0, 0, kWidth, kHeight}, screens::kProgramTitle))
    return;
  // Needs the window handle, so it can only follow Create.
  right_.Attach(window_.GetHwnd());
  window_.CenterWindow();

  services_.room->AddHandler(kHandlerName, this);
  services_.presentations->AddHandler(kHandlerName, this);
  listening_ = true;
}

void UIRoomMain::Show() {
  if (!window_.IsWindow())
    return;
  window_.ShowWindow(true);
  window_.BringToTop();
}

void UIRoomMain::SetTitle(const std::string& title) {
  if (!title_)
    return;
  title_->SetText(title);
  title_->Invalidate();
  select_.SetLessonTitle(title);
}

// The first tick is made directly, so the text appears at once instead of after a second.
void UIRoomMain::SetLessonStart(long long startTime) {
  lessonStart_ = startTime;
  clock_.Start(window_.GetHwnd(), 1000);
  TickClock();
}

void UIRoomMain::StartSyncTimer() {
  sync_.Start(window_.GetHwnd(), services_.syncIntervalMs);
}

void UIRoomMain::StopSyncTimer() {
  sync_.Stop();
}

// With classStart_ at 0 the close button ends the class without asking.
void UIRoomMain::StopClock() {
  lessonStart_ = 0;
  classStart_ = 0;
  clock_.Stop();
}

// The presentations are cleared even if the window was never built; the rest depends on how far
// Build got.
void UIRoomMain::ResetAfterClass() {
  services_.presentations->Clear();
  if (!built_ || !title_)
    return;
  // Selecting the current tab does nothing, so the detour over 3 (none) makes the presentation tab
  // get set up afresh even if it was already selected.
  select_.SelectTab(3);
  select_.SelectTab(0);
  select_.SelectClassMode(3);
  if (!window_.IsWindow())
    return;
  bottom_.Reset();
  right_.ClearPreview();
  window_.ShowWindow(false);
}

void UIRoomMain::ShowStaticDesktopPreview(bool on) {
  if (title_)
    right_.ShowStaticDesktopPreview(on);
}

void UIRoomMain::ShowCameraSwitch(bool on) {
  bottom_.ShowCameraSwitch(on);
}

// The box belongs to the room window once that exists and has no owner before. The result is the
// chosen button, which callers compare with 1 for the first.
int UIRoomMain::Show(const std::string& title,
                     const std::string& text,
                     int buttonCount,
                     const std::string& button1,
                     const std::string& button2,
                     const std::string& button3) {
  return MsgBox::Show(window_.IsWindow() ? &window_ : nullptr, title, text, buttonCount, button1,
                      button2, button3);
}

// Called by the timer and directly whenever a start time changes. Text and button are touched only
// when they differ, so most ticks in which nothing changes cause no repaint. The start button is
// taken to exist whenever the clock text does.
void UIRoomMain::TickClock() {
  ClassClock clock = ClassClockAt(services_.now(), lessonStart_, classStart_);
  if (!clock.show || !bottom_.clockText())
    return;
  TextControl* text = bottom_.clockText();
  if (text->GetText() != clock.text) {
    text->SetText(clock.text);
    text->Invalidate();
  }
  ButtonControl* start = bottom_.startButton();
  if (start->IsEnabled() != clock.highlight) {
    start->SetEnabled(clock.highlight);
    start->Invalidate();
  }
}

void UIRoomMain::ShowNetworkTip() {
  if (!tip_)
    return;
  // Restarting the timer gives a tip that is already up its full time again, counted from the
  // latest failure.
  tipTimer_.Stop();
  if (tip_->IsVisible())
    tip_->SetVisible(false);
  tip_->SetVisible(true);
  tipTimer_.Start(window_.GetHwnd(), services_.tipMs);
  tip_->Invalidate();
}

void UIRoomMain::ShowStreamTip(bool on) {
  if (!streamTip_ || streamTip_->IsVisible() == on)
    return;
  streamTip_->SetVisible(on);
  // A hidden control leaves its old picture on screen, so the parent is repainted when the tip
  // goes away.
  if (on)
    streamTip_->Invalidate();
  else if (UIControlBase* parent = streamTip_->GetParent())
    parent->Invalidate();
}

// Serves both the timer and the close button. Stopping the timer either way means no further tick
// is due for a tip that is already gone.
void UIRoomMain::HideNetworkTip() {
  tipTimer_.Stop();
  if (!tip_)
    return;
  tip_->SetVisible(false);
  if (UIControlBase* parent = tip_->GetParent())
    parent->Invalidate();
}

// Failed starts and ends change nothing here. A positive sync code stops the clock, and zero or
// above resets the failure count. Negative codes must come three in a row: -1, -1, 0, -1, -1, -1
// raises the tip only at the last one. The count then restarts, so an unbroken run raises it again
// at the sixth.
void UIRoomMain::OnFinish(VirtualRoom*, int kind, int code, const std::string&) {
  if (kind == kRoomStart && code == 0) {
    classStart_ = services_.now();
    TickClock();
  } else if (kind == kRoomEnd && code == 0) {
    StopClock();
  } else if (kind == kRoomSync) {
    if (code > 0) {
      StopClock();
      syncFailures_ = 0;
    } else if (code == 0) {
      syncFailures_ = 0;
    } else if (++syncFailures_ >= 3) {
      syncFailures_ = 0;
      ShowNetworkTip();
    }
  }
}

// With 20 pages requested and 17 loaded the text reports 3 failures; a complete load shows
// nothing. Choosing the first button only marks a reload as pending at the manager, and any other
// answer keeps the pages that did load.
void UIRoomMain::OnPptPreLoadFinish(PptManager* manager, int requested, int loaded) {
  if (loaded >= requested)
    return;
  char text[128];
  std::snprintf(text, sizeof text, "课件共%d页，成功加载%d页，失败%d页", requested, loaded,
                requested - loaded);
  if (Show("课件加载失败", text, 2, "重新加载", "继续上课", "") == 1)
    manager->SetReloadPending();
}

void UIRoomMain::OnPptConvertFailed(PptManager*, const std::string& message) {
  Show("课件加载失败", message, 1, "确定", "", "");
}

int UIRoomMain::FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam) {
  if (message == kWmUserTimerTick) {
    if (wparam == kClockTimer) {
      TickClock();
      return 1;
    }
    if (wparam == kTipTimer) {
      HideNetworkTip();
      return 1;
    }
    if (wparam == kSyncTimer) {
      services_.room->Sync(false);
      return 1;
    }
    // Ticks with other ids are not claimed, since the areas filter this window's messages too.
    return 0;
  }
  if (message == kWmLButtonDown) {
    // Key messages go to the window with the focus, so a press takes it back for the arrow keys
    // below. Returning 0 lets the press still reach the control under it.
    window_.SetFocus();
    return 0;
  }
  // In other preview modes the arrow keys pass through unhandled.
  if (message == kWmKeyDown && services_.drive->GetPreviewMode() == 0) {
    // A click on the annotation toolbar's page buttons, disabled or not (at either end
    // the page stays and the drawing with it).
    if (wparam == kVkLeft || wparam == kVkUp) {
      select_.toolbar().Click("prev");
      return 1;
    }
    if (wparam == kVkRight || wparam == kVkDown) {
      select_.toolbar().Click("next");
      return 1;
    }
  }
  return 0;
}

int UIRoomMain::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  if (name == "closebtn") {
    // A nonzero classStart_ means a class is running, so the bottom bar asks first; otherwise the
    // class is ended directly.
    if (classStart_ != 0)
      bottom_.AskStop(false);
    else
      services_.drive->EndClass();
  } else if (name == "minbtn") {
    window_.Minimize();
  } else if (name == "neterrtipclose") {
    HideNetworkTip();
  } else {
    return 0;
  }
  return 1;
}
