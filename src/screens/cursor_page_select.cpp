/*
 * Turns a lesson count into a small pager and reports the chosen page to one sink. SetCount works
 * out the page total, then either announces the current page again or falls back to page 1.
 * SelectPage moves between pages, and the previous and next buttons reach it through OnClick with
 * the target already clamped. The numbers are kept apart from the controls, so both methods also
 * work before Build, and current_ stays 0 until a first page is set.
 */
#include "screens/cursor_page_select.h"

#include <algorithm>
#include <string>

#include "service/course_manager.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

CursorPageSelect::CursorPageSelect(CourseManager& courses)
    : courses_(courses), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// The click handler captures this, and the controls live in the window's tree, so the handler is
// dropped before the bar goes.
CursorPageSelect::~CursorPageSelect() {
  events_->Reset();
}

void CursorPageSelect::Build(UIControlBase* parent) {
  auto root = AddControl<LayoutControl>(parent, kLayoutControl, "selectroot", "inherite");
  if (!root)
    return;
  const screens::Rgb dark = screens::kDarkText;
  auto tips1 =
      AddControl<TextControl>(root.get(), kTextControl, "tips", "relative:ltlt", 30, 26, 64, 44);
  tips1->SetText("共有");
  tips1->SetTextColor(dark.r, dark.g, dark.b);
  tips1->AddAlignment(kAlignLeft | kAlignVCenter);
  countText_ =
      AddControl<TextControl>(root.get(), kTextControl, "count", "relative:ltlt", 64, 26, 90, 44);
  countText_->SetText("0个");
  countText_->SetTextColor(screens::kAccent.r, screens::kAccent.g, screens::kAccent.b);
  countText_->AddAlignment(kAlignCenter | kAlignVCenter);
  auto tips2 =
      AddControl<TextControl>(root.get(), kTextControl, "tips", "relative:ltlt", 90, 26, 160, 44);
  tips2->SetText("次课");
  tips2->SetTextColor(dark.r, dark.g, dark.b);
  tips2->AddAlignment(kAlignLeft | kAlignVCenter);

  refresh_ = AddControl<ButtonControl>(root.get(), kButtonControl, "ptn1", "relative:ltlt", 154, 24,
                                       218, 43);
  refresh_->SetImages(Skin("refresh_normal.png"), Skin("refresh_hover.png"),
                      Skin("refresh_hover.png"), Skin("refresh_normal.png"));
  // Offsets count back from the right edge: this button spans 96 to 30 pixels from it and the
  // previous button 182 to 116, which leaves a gap of 20.
  next_ = AddControl<ButtonControl>(root.get(), kButtonControl, "ptn2", "relative:rtrt", -96, 26,
                                    -30, 54);
  next_->SetImages(Skin("nextpage_normal.png"), Skin("nextpage_hover.png"),
                   Skin("nextpage_hover.png"), Skin("nextpage_disable.png"));
  previous_ = AddControl<ButtonControl>(root.get(), kButtonControl, "ptn3", "relative:rtrt", -182,
                                        26, -116, 54);
  previous_->SetImages(Skin("prepage_normal.png"), Skin("prepage_hover.png"),
                       Skin("prepage_hover.png"), Skin("prepage_disable.png"));
  // The three buttons share one handler object; OnClick tells them apart by pointer.
  for (ButtonControl* button : {refresh_.get(), next_.get(), previous_.get()})
    button->AddEventHandler(events_.get());
  auto line = AddControl<ColorLineControl>(root.get(), kColorLineControl, "line", "relative:lbrb",
                                           30, 0, -30, 0);
  line->SetColor(screens::kLineGrey.r, screens::kLineGrey.g, screens::kLineGrey.b);
}

void CursorPageSelect::SetCount(int count) {
  count_ = std::max(count, 0);
  // Rounds up, so a partly filled last page counts: 8 lessons give 2 pages, 9 give 3.
  pages_ = count_ / kPageSize + (count_ % kPageSize != 0 ? 1 : 0);
  if (next_) {
    next_->SetVisible(pages_ >= 2);
    previous_->SetVisible(pages_ >= 2);
  }
  // Only the page total is capped: 30 lessons need 8 pages and get 5, while the text still shows
  // 30.
  pages_ = std::min(pages_, kPageLimit);
  if (countText_) {
    countText_->SetText(std::to_string(count_));
    if (UIControlBase* parent = countText_->GetParent())
      parent->Invalidate();
  }
  if (current_ != 0 && pages_ >= current_) {
    // SelectPage ignores the page that is already current, so current_ is cleared first; otherwise
    // the sink would not hear that the lessons behind the page may have changed.
    int page = current_;
    current_ = 0;
    SelectPage(page);
    return;
  }
  // Reached on the first count, or when the list shrank below the current page: on page 3, a new
  // count of 5 leaves 2 pages and the bar returns to page 1. An empty list also reports page 1.
  if (previous_) {
    previous_->SetEnabled(false);
    next_->SetEnabled(pages_ > 1);
  }
  current_ = 1;
  if (sink_)
    sink_->OnPageSelected(this, 1);
}

// Page 0 means no page, which is what the next button asks for when there are none. There is no
// upper check here, so callers keep the page within pages_.
void CursorPageSelect::SelectPage(int page) {
  if (page == 0 || page == current_)
    return;
  if (previous_) {
    previous_->SetEnabled(page != 1);
    next_->SetEnabled(page < pages_);
  }
  // Stored before the sink is called, so GetCurrentPage already gives the new page inside the
  // callback.
  current_ = page;
  if (sink_)
    sink_->OnPageSelected(this, page);
}

void CursorPageSelect::Refresh() {
  courses_.RequestList();
}

// Clamping makes a click at either end harmless: on page 3 of 3, next asks for page 3 again and
// SelectPage returns at once.
int CursorPageSelect::OnClick(UIControlBase* control) {
  if (control == refresh_.get())
    Refresh();
  else if (control == next_.get())
    SelectPage(std::min(pages_, current_ + 1));
  else if (control == previous_.get())
    SelectPage(std::max(current_ - 1, 1));
  else
    return 0;
  return 1;
}
