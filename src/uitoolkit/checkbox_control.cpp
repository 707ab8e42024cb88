/*
 * Draws a box, a check mark and a text from up to three private part controls, and turns mouse
 * events into a state number and a checked flag. The parts come into being with the first picture
 * or text, and host, window and layout are passed on to those that exist. Events only change
 * state_ and checked_ and invalidate; Paint then picks the pictures from images_, so state_ has to
 * stay within 0 to 3.
 */
#include "uitoolkit/checkbox_control.h"

namespace UIControl {
namespace {

class CheckboxEvents final : public DefaultUIEventHandler {
 public:
  int OnMouseEnter(UIControlBase* c) override { return Set(c, 1); }
  int OnMouseLeave(UIControlBase* c) override { return Set(c, 0); }
  // The flip happens on the press, not on the release, through the virtual OnPressed: a check box
  // toggles, while a radio button takes the pressed state and leaves its flag alone.
  int OnLButtonDown(UIControlBase* c, WParam, int, int) override {
    auto* box = static_cast<CheckboxControl*>(c);
    box->SetState(2);
    box->OnPressed();
    return 0;
  }
  int OnLButtonUp(UIControlBase* c, WParam, int, int) override { return Set(c, 1); }

 private:
  static int Set(UIControlBase* c, int state) {
    static_cast<CheckboxControl*>(c)->SetState(state);
    return 0;
  }
};

}  // namespace

int CheckboxControl::OnCreate() {
  AddEventHandler(MakeRef<CheckboxEvents>().get());
  return 1;
}

RefPtr<ImageControl> CheckboxControl::MakePart(const char* name) {
  auto part = MakeRef<ImageControl>();
  part->SetName(name);
  part->SetHost(GetHost());
  if (GetHwnd())
    part->AttachWindow(GetHwnd());
  return part;
}

TextControl* CheckboxControl::TextPart() {
  if (!textPart_) {
    textPart_ = MakeRef<TextControl>();
    textPart_->SetName("CheckboxText");
    // TextOffset() is read just once, when the part is made: a box size of 16 gives 18. SetBoxSize
    // therefore has to come before the first SetText or TextPart call to count here.
    textPart_->SetLayout("relative:ltrb", TextOffset(), 0, 0, 0);
    textPart_->AddAlignment(kAlignLeft | kAlignVCenter);
    textPart_->SetHost(GetHost());
    if (GetHwnd())
      textPart_->AttachWindow(GetHwnd());
  }
  return textPart_.get();
}

void CheckboxControl::SetText(std::string_view text) {
  text_ = text;
  TextPart()->SetText(text);
}

int CheckboxControl::SetBoxImage(int state, std::string_view path) {
  if (state < 0 || state > 3)
    return 0;
  images_[state] = path;
  if (!boxPart_)
    boxPart_ = MakePart("CheckboxBkImage");
  return 1;
}

int CheckboxControl::SetCheckImage(std::string_view path) {
  images_[4] = path;
  if (!checkPart_)
    checkPart_ = MakePart("CheckboxImage");
  return 1;
}

int CheckboxControl::SetChecked(bool checked) {
  if (checked_ == checked)
    return 0;
  checked_ = checked;
  Invalidate();
  return 1;
}

void CheckboxControl::SetState(int state) {
  if (state_ == state)
    return;
  state_ = state;
  Invalidate();
}

int CheckboxControl::OnLayout(const Rect& rect) {
  if (textPart_)
    textPart_->Layout(rect);
  // Box-size squares at the left, centred vertically (the halving keeps the sign).
  int d = (rect.Height() - boxSize_) >> 1;
  for (ImageControl* part : {boxPart_.get(), checkPart_.get()}) {
    if (!part)
      continue;
    // For a height of 20 and a box size of 16, d is 2, passed as 2 for the top and -2 for the
    // bottom.
    part->SetLayout("relative:ltlb", 0, d, boxSize_, -d);
    part->Layout(rect);
  }
  return 1;
}

int CheckboxControl::OnWindowAttached(WindowHandle window) {
  for (UIControlBase* part :
       {static_cast<UIControlBase*>(textPart_.get()), static_cast<UIControlBase*>(boxPart_.get()),
        static_cast<UIControlBase*>(checkPart_.get())}) {
    if (part)
      part->AttachWindow(window);
  }
  return 1;
}

void CheckboxControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  for (UIControlBase* part :
       {static_cast<UIControlBase*>(textPart_.get()), static_cast<UIControlBase*>(boxPart_.get()),
        static_cast<UIControlBase*>(checkPart_.get())}) {
    if (part)
      part->SetHost(host);
  }
}

void CheckboxControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  int index = IsEnabled() ? state_ : 3;
  if (boxPart_ && !images_[index].empty()) {
    // One part serves all four states, so its picture is swapped here, and only when it differs
    // from the one already set.
    if (boxPart_->GetImage() != images_[index])
      boxPart_->SetImage(images_[index]);
    boxPart_->Paint(dc);
  }
  if (checkPart_ && checked_ && !images_[4].empty()) {
    if (checkPart_->GetImage() != images_[4])
      checkPart_->SetImage(images_[4]);
    checkPart_->Paint(dc);
  }
  if (textPart_ && !text_.empty())
    textPart_->Paint(dc);
}

}  // namespace UIControl
