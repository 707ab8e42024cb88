/*
 * Draws its text through an inner TextControl that is a member and not a child in the tree. The
 * base class therefore does not reach that part: paint, layout, host and window are each handed on
 * here, and mouse events stay with the link itself. OnCreate has to run once for each link, since
 * it adds the handler for hover and cursor.
 */
#include "uitoolkit/textlink_control.h"

#include "uitoolkit/button_control.h"

namespace UIControl {
namespace {

class TextlinkEvents final : public DefaultUIEventHandler {
 public:
  int OnMouseEnter(UIControlBase* c) override {
    auto* link = static_cast<TextlinkControl*>(c);
    link->TextPart()->SetUnderline(link->IsEnabled());
    link->Invalidate();
    return 0;
  }
  int OnMouseLeave(UIControlBase* c) override {
    auto* link = static_cast<TextlinkControl*>(c);
    // With the keep flag the underline appears at the first hover while enabled, not before, and
    // this leaves it on.
    if (!link->KeepsUnderline())
      link->TextPart()->SetUnderline(false);
    link->Invalidate();
    return 0;
  }
  int OnSetCursor(UIControlBase* c, int, int) override { return SetHandCursor(c); }
};

}  // namespace

int TextlinkControl::OnCreate() {
  // The control's handler list takes its own reference; the temporary one ends with this line.
  AddEventHandler(MakeRef<TextlinkEvents>().get());
  return 1;
}

TextControl* TextlinkControl::TextPart() {
  if (!part_) {
    part_ = MakeRef<TextControl>();
    part_->SetName("TextlinkText");
    part_->SetLayout("inherite", nullptr);
    // Copies the colour, so SetNormalColor has to come before the first use of the part to show at
    // once.
    part_->SetTextColor(normal_.r, normal_.g, normal_.b);
    part_->SetHost(GetHost());
    if (GetHwnd())
      part_->AttachWindow(GetHwnd());
  }
  return part_.get();
}

void TextlinkControl::SetText(std::string_view text) {
  text_ = text;
  TextPart()->SetText(text);
}

void TextlinkControl::AddAlignment(unsigned bits) {
  TextPart()->AddAlignment(bits);
}

void TextlinkControl::SetFontHeight(int pixels) {
  TextPart()->SetFontHeight(pixels);
}

void TextlinkControl::SetEnabled(bool enabled) {
  if (enabled == IsEnabled())
    return;
  UIControlBase::SetEnabled(enabled);
  if (part_) {
    const Color& c = enabled ? normal_ : disabled_;
    part_->SetTextColor(c.r, c.g, c.b);
  }
  Invalidate();
}

void TextlinkControl::Paint(cairo_t* dc) {
  if (part_ && CanPaint())
    part_->Paint(dc);
}

int TextlinkControl::OnLayout(const Rect& rect) {
  if (part_)
    part_->Layout(rect);
  return 1;
}

int TextlinkControl::OnWindowAttached(WindowHandle window) {
  if (part_)
    part_->AttachWindow(window);
  return 1;
}

void TextlinkControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  if (part_)
    part_->SetHost(host);
}

}  // namespace UIControl
