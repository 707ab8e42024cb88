/*
 * Builds one lesson row and keeps its countdown, status and enter button in step with the clock.
 * Build creates the controls once, and SetLesson then copies a lesson out of the course manager
 * and fills in the texts. Tick combines that stored copy with the current time, so the online
 * status moves on only with the next SetLesson while the countdown moves by itself. An empty key_
 * stands for no lesson and turns off both ticking and entering. Clicks return through OnClick,
 * which opens the presentation's address or hands the key to the sink.
 */
#include "screens/ui_course_item.h"

#include <cstdio>

#include "service/course_manager.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

UICourseItem::UICourseItem(CourseManager& courses, std::function<long long()> now)
    : courses_(courses), now_(std::move(now)), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// The click callback captures this, and the object holding it was handed to buttons in the
// window's tree, which may outlive this view, so the callback is dropped first.
UICourseItem::~UICourseItem() {
  events_->Reset();
}

UIControlBase* UICourseItem::root() const {
  return root_.get();
}

// Each unit is what remains after the larger one: 93784 seconds leave 7384 after one day, then 184
// after two hours, giving 1天2小时3分4秒. Tick passes only positive values.
std::string UICourseItem::FormatRemaining(long long seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%d天%d小时%d分%d秒", static_cast<int>(seconds / 86400),
                static_cast<int>(seconds % 86400 / 3600), static_cast<int>(seconds % 3600 / 60),
                static_cast<int>(seconds % 60));
  return text;
}

void UICourseItem::Build(UIControlBase* parent, const std::string& name) {
  root_ = AddControl<LayoutControl>(parent, kLayoutControl, name, "inherite");
  if (!root_)
    return;
  const screens::Rgb dark = screens::kDarkText;
  const screens::Rgb muted = screens::kMutedGrey;
  lessonTitle_ = AddControl<TextControl>(root_.get(), kTextControl, "lessontitle", "relative:ltrt",
                                         30, 20, -230, 45);
  lessonTitle_->SetTextColor(dark.r, dark.g, dark.b);
  lessonTitle_->SetFontHeight(16);
  lessonTitle_->SetText("课程标题");
  auto tips =
      AddControl<TextControl>(root_.get(), kTextControl, "tips", "relative:ltlt", 30, 60, 68, 80);
  tips->SetText("课时:");
  tips->SetTextColor(screens::kAccent.r, screens::kAccent.g, screens::kAccent.b);
  courseTitle_ = AddControl<TextControl>(root_.get(), kTextControl, "coursetitle", "relative:ltrt",
                                         68, 60, -230, 80);
  courseTitle_->SetTextColor(dark.r, dark.g, dark.b);
  courseTitle_->SetText("這里是课时标题这里是课时标题");
  auto icon = AddControl<ImageControl>(root_.get(), kImageControl, "cousreicon", "relative:ltlt",
                                       30, 95, 45, 110);
  icon->SetImage(Skin("course_item_time.png"));
  courseTime_ = AddControl<TextControl>(root_.get(), kTextControl, "coursetime", "relative:ltrt",
                                        48, 92, -230, 110);
  courseTime_->SetTextColor(muted.r, muted.g, muted.b);
  courseTime_->SetText("11月25日 16：43");

  ppt_ = AddControl<ButtonControl>(root_.get(), kButtonControl, "update_ppt", "relative:rtrt", -257,
                                   30, -145, 70);
  ppt_->SetImages(Skin("course_ppt_disable.png"), Skin("course_ppt_hover.png"),
                  Skin("course_ppt_hover.png"), Skin("course_ppt_disable.png"));
  ppt_->SetNormalTextColor(159, 159, 159);
  ppt_->SetHoverTextColor(248, 107, 79);
  ppt_->SetPressedTextColor(248, 107, 79);
  ppt_->SetDisabledTextColor(178, 178, 178);
  ppt_->SetText("");
  ppt_->SetEnabled(true);
  ppt_->AddEventHandler(events_.get());
  enter_ = AddControl<ButtonControl>(root_.get(), kButtonControl, "enter", "relative:rtrt", -130,
                                     30, -30, 70);
  enter_->SetImages(Skin("enterroom_normal.png"), Skin("enterroom_hover.png"),
                    Skin("enterroom_hover.png"), Skin("enterroom_disable.png"));
  enter_->SetEnabled(false);
  enter_->AddEventHandler(events_.get());
  offsetLabel_ = AddControl<TextControl>(root_.get(), kTextControl, "offsettime", "relative:rtrt",
                                         -285, 90, -175, 110);
  offsetLabel_->SetText("距上课:");
  offsetLabel_->SetTextColor(muted.r, muted.g, muted.b);
  offsetLabel_->AddAlignment(kAlignRight);
  status_ = AddControl<TextControl>(root_.get(), kTextControl, "offsettime", "relative:rtrt", -175,
                                    90, -27, 110);
  status_->SetTextColor(muted.r, muted.g, muted.b);
  status_->AddAlignment(kAlignRight);
  status_->SetText("1天24小时29分29秒");
  auto line = AddControl<ColorLineControl>(root_.get(), kColorLineControl, "line", "relative:lbrb",
                                           30, 0, -30, 0);
  line->SetColor(screens::kLineGrey.r, screens::kLineGrey.g, screens::kLineGrey.b);

  // SetShown returns early when the value is unchanged, so shown_ is set to true first; otherwise
  // the new controls could stay visible while the flag says hidden.
  shown_ = true;
  SetShown(false);
}

void UICourseItem::SetShown(bool shown) {
  if (shown == shown_)
    return;
  shown_ = shown;
  if (!root_)
    return;
  root_->SetVisible(shown);
  root_->ShowChildren(shown);
  root_->Invalidate();
}

// Null forgets only the key: the texts and lesson_ stay, but Tick and the enter click do nothing
// from then on. A key the manager doesn't know ends the same way, because the lesson it returns
// has an empty key.
void UICourseItem::SetLesson(const std::string* key) {
  if (!key) {
    key_.clear();
    return;
  }
  key_ = *key;
  lesson_ = courses_.GetLesson(*key);
  if (lesson_.key.empty())
    key_.clear();
  if (!root_)
    return;
  courseTitle_->SetText(lesson_.lessonTitle);
  lessonTitle_->SetText(lesson_.courseTitle);
  courseTime_->SetText(lesson_.startDate + " " + lesson_.startTimeText);
  ppt_->SetText(lesson_.pptName);
  ppt_->SetVisible(!lesson_.pptName.empty());
  Tick();
}

// Status text "2" means the class is running and "3" that it is over; both replace the countdown
// and hide its label. Any other value counts down to the start time.
void UICourseItem::Tick() {
  if (!shown_ || key_.empty() || !root_)
    return;
  const std::string& online = lesson_.onlineText;
  UIControlBase* parentOfStatus = status_->GetParent();
  if (online == "3" || online == "2") {
    bool running = online == "2";
    status_->SetText(running ? "正在上课中" : "已上课");
    status_->SetLayout("relative:rtrt", -130, 90, -30, 110);
    status_->AddAlignment(kAlignCenter);
    offsetLabel_->SetVisible(false);
    enter_->SetEnabled(running);
    const screens::Rgb color = running ? screens::kAccent : screens::kMutedGrey;
    status_->SetTextColor(color.r, color.g, color.b);
  } else {
    long long remaining = lesson_.startTime - now_();
    if (remaining > 0) {
      status_->SetText(FormatRemaining(remaining));
      // The limit is exclusive: at 1200 seconds left, exactly 20 minutes, the button is enabled,
      // and at 1201 it is not. Once the start has passed it stays enabled until the status
      // changes.
      enter_->SetEnabled(remaining < kEnterWindowSeconds);
    } else {
      status_->SetText("00天00小时00分00秒");
      enter_->SetEnabled(true);
    }
    status_->SetLayout("relative:rtrt", -175, 90, -27, 110);
    status_->AddAlignment(kAlignRight);
    offsetLabel_->SetVisible(true);
    status_->SetTextColor(screens::kAccent.r, screens::kAccent.g, screens::kAccent.b);
  }
  // This must follow the branches above, since each of them sets the button without regard to
  // entering_.
  if (entering_)
    enter_->SetEnabled(false);
  // The branches gave the status text a new layout rule; laying it out against the parent's
  // rectangle turns that rule into a position now.
  if (parentOfStatus)
    status_->Layout(parentOfStatus->GetRect());
  root_->Invalidate();
}

// Leaving the entering state enables the button and then lets Tick decide again from status and
// time. The flag has to be stored before that call, or Tick would disable the button once more.
void UICourseItem::SetEntering(bool entering) {
  entering_ = entering;
  if (!enter_)
    return;
  enter_->SetDisabledImage(Skin(entering ? "enterroom_ing.png" : "enterroom_disable.png"));
  enter_->SetEnabled(!entering);
  if (!entering)
    Tick();
  enter_->Invalidate();
}

// Both buttons count as handled even when no sink or no lesson is there to act on the click.
int UICourseItem::OnClick(UIControlBase* control) {
  if (control == enter_.get()) {
    if (sink_ && !key_.empty())
      sink_->OnEnterClicked(this, key_);
    return 1;
  }
  if (control == ppt_.get()) {
    screens::OpenWebAddress(lesson_.pptUrl);
    return 1;
  }
  return 0;
}
