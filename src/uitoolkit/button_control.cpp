/*
 * Draws a button from a picture and a caption and switches both with the mouse state. ButtonEvents
 * turns mouse events into SetState calls, which request a repaint; Paint then picks the picture
 * and colour for the state. The image and text parts are made on first need, and layout, window
 * and host changes are forwarded to whichever parts exist.
 */
#include "uitoolkit/button_control.h"

#include "uitoolkit/window_system.h"

namespace UIControl {
namespace {

// Keeps no state of its own and casts the control unchecked, so it may be attached to a
// ButtonControl only.
class ButtonEvents final : public DefaultUIEventHandler {
 public:
  int OnMouseEnter(UIControlBase* c) override { return Set(c, ButtonControl::kHover); }
  int OnMouseLeave(UIControlBase* c) override { return Set(c, ButtonControl::kNormal); }
  int OnLButtonDown(UIControlBase* c, WParam, int, int) override {
    return Set(c, ButtonControl::kPressed);
  }
  int OnLButtonUp(UIControlBase* c, WParam, int, int) override {
    return Set(c, ButtonControl::kHover);
  }
  int OnSetCursor(UIControlBase* c, int, int) override { return SetHandCursor(c); }

 private:
  static int Set(UIControlBase* c, int state) {
    static_cast<ButtonControl*>(c)->SetState(state);
    return 0;
  }
};

}  // namespace

int SetHandCursor(UIControlBase* control) {
  WindowSystem().SetCursor(control->GetHwnd(), CursorKind::kHand);
  return 1;
}

int ButtonControl::OnCreate() {
  AddEventHandler(MakeRef<ButtonEvents>().get());
  return 1;
}

// Paint uses the value as an index into images_ and textColors_, so it must lie between 0 and 3.
// Setting the current state again causes no repaint.
void ButtonControl::SetState(int state) {
  if (state_ == state)
    return;
  state_ = state;
  Invalidate();
}

void ButtonControl::EnsureImagePart() {
  if (image_)
    return;
  image_ = MakeRef<ImageControl>();
  image_->SetName("ButtonImage");
  image_->SetLayout("inherite", nullptr);
  // A part made late has missed earlier SetHost and OnWindowAttached calls, so it gets the host,
  // and the window if there is one, here.
  image_->SetHost(GetHost());
  if (GetHwnd())
    image_->AttachWindow(GetHwnd());
}

void ButtonControl::EnsureTextPart() {
  if (text_)
    return;
  text_ = MakeRef<TextControl>();
  text_->SetName("ButtonText");
  text_->SetLayout("inherite", nullptr);
  text_->SetFontHeight(16);
  text_->AddAlignment(kAlignCenter | kAlignVCenter);
  text_->SetHost(GetHost());
  if (GetHwnd())
    text_->AttachWindow(GetHwnd());
}

int ButtonControl::SetStateImage(int state, std::string_view path) {
  EnsureImagePart();
  // Only the path is kept; the picture itself is loaded when Paint first needs this state.
  images_[state] = path;
  return 1;
}

void ButtonControl::SetImages(std::string_view normal,
                              std::string_view hover,
                              std::string_view pressed,
                              std::string_view disabled) {
  SetNormalImage(normal);
  SetHoverImage(hover);
  SetPressedImage(pressed);
  SetDisabledImage(disabled);
}

int ButtonControl::SetText(std::string_view text) {
  EnsureTextPart();
  text_->SetText(text);
  return 1;
}

std::string ButtonControl::GetImagePath(int state) const {
  if (state < 0 || state > 3)
    return {};
  return images_[state];
}

// Both parts get the full rectangle, so the caption lies over the picture.
int ButtonControl::OnLayout(const Rect& rect) {
  if (image_)
    image_->Layout(rect);
  if (text_)
    text_->Layout(rect);
  return 1;
}

int ButtonControl::OnWindowAttached(WindowHandle window) {
  if (image_)
    image_->AttachWindow(window);
  if (text_)
    text_->AttachWindow(window);
  return 1;
}

void ButtonControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  if (image_)
    image_->SetHost(host);
  if (text_)
    text_->SetHost(host);
}

void ButtonControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  // Disabling overrides state_ without changing it, so an enabled button shows the tracked mouse
  // state again.
  int index = IsEnabled() ? state_ : kDisabled;
  if (image_) {
    // Only a change of state reads a picture file.
    if (!images_[index].empty() && image_->GetImage() != images_[index])
      image_->SetImage(images_[index]);
    // image_ may still hold another state's picture; a state without a path must not draw that
    // one.
    if (!images_[index].empty())
      image_->Paint(dc);
  }
  if (text_) {
    // A state without its own colour keeps the last one applied: with no pressed colour set,
    // pressing after hover still shows the hover colour.
    if (textColors_[index]) {
      const Color& c = *textColors_[index];
      text_->SetTextColor(c.r, c.g, c.b);
    }
    text_->Paint(dc);
  }
  PaintChildren(dc);
}

}  // namespace UIControl
