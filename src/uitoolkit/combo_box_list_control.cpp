/*
 * Keeps a list of strings with one selected index, paints the selected text over a background
 * picture and opens a native popup to change it. A button release leads to OpenList, whose
 * callback runs ChooseItem, which selects and then notifies the sink; SetCurSel called directly
 * does not notify. The background is a part held apart from the children, so painting, layout,
 * window and host are passed to it by hand.
 */
#include "uitoolkit/combo_box_list_control.h"

#include "platform/gtk/popup_list.h"

namespace UIControl {
namespace {

class ComboEvents final : public DefaultUIEventHandler {
 public:
  int OnLButtonUp(UIControlBase* c, WParam, int, int) override {
    static_cast<ComboBoxListControl*>(c)->OpenList();
    return 1;
  }
};

}  // namespace

ComboBoxListControl::ComboBoxListControl() {
  background_ = MakeRef<ImageControl>();
  background_->SetLayout("inherite", nullptr);
}

int ComboBoxListControl::OnCreate() {
  AddEventHandler(MakeRef<ComboEvents>().get());
  return 1;
}

void ComboBoxListControl::SetBackgroundImage(std::string_view path) {
  if (path.empty() || path == backgroundPath_)
    return;
  backgroundPath_ = path;
  background_->SetImage(path);
}

int ComboBoxListControl::AddString(std::string_view text) {
  items_.emplace_back(text);
  return static_cast<int>(items_.size()) - 1;
}

// An index out of range clears the selection rather than keeping the old one: with three items, 3
// gives kComboError.
int ComboBoxListControl::SetCurSel(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) {
    selected_ = kComboError;
    Invalidate();
    return kComboError;
  }
  selected_ = index;
  Invalidate();
  return index;
}

bool ComboBoxListControl::GetLBText(int index, std::string* text) const {
  if (index < 0 || index >= static_cast<int>(items_.size()))
    return false;
  *text = items_[index];
  return true;
}

void ComboBoxListControl::ResetContent() {
  items_.clear();
  selected_ = kComboError;
  Invalidate();
}

bool ComboBoxListControl::OpenList() {
  platform::gtk::PopupListStyle style;
  style.fontFamily = FontFamilyFor(kDefaultFontFace);
  style.pixelHeight = kFontPixels;
  style.itemHeight = kItemHeight;
  style.textLeft = margins_.left;
  // The callback holds this reference, so the control stays alive for as long as the popup keeps
  // the callback.
  RefPtr<ComboBoxListControl> self(this);
  return platform::gtk::PopupList(GetHwnd(), rect_.left, rect_.top, rect_.Width(), rect_.Height(),
                                  items_, selected_, style,
                                  [self](int index) { self->ChooseItem(index); });
}

void ComboBoxListControl::ChooseItem(int index) {
  // items_ may have shrunk since OpenList, for example through ResetContent, so the index is
  // checked again.
  if (index < 0 || index >= static_cast<int>(items_.size()))
    return;
  SetCurSel(index);
  if (sink_)
    sink_->OnSelectionChanged(this);
}

void ComboBoxListControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  background_->Paint(dc);
  if (selected_ >= 0) {
    TextStyle style;
    style.pixelHeight = kFontPixels;
    style.color = Color(0, 0, 0);
    style.alignment = kAlignLeft | kAlignVCenter;
    Rect inner{rect_.left + margins_.left, rect_.top + margins_.top, rect_.right - margins_.right,
               rect_.bottom - margins_.bottom};
    // selected_ is either kComboError or a valid index here, since SetCurSel checks it, AddString
    // only appends and ResetContent clears both.
    DrawTextLine(dc, inner, items_[selected_], style);
  }
  PaintChildren(dc);
}

int ComboBoxListControl::OnLayout(const Rect& rect) {
  background_->Layout(rect);
  return 1;
}

int ComboBoxListControl::OnWindowAttached(WindowHandle window) {
  background_->AttachWindow(window);
  return 1;
}

void ComboBoxListControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  background_->SetHost(host);
}

}  // namespace UIControl
