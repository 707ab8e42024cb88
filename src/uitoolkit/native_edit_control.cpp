/*
 * Lays a native entry over a skin picture and keeps cue, mask and focus in step with it. The entry
 * holds the text, cue included, so whether the cue is showing is decided by comparing that text
 * with cue_. Its focus and change callbacks drive the swaps between cue, mask and typed text. The
 * two pictures are not added as children: this class passes them the window, host and rectangle,
 * and paints one of them itself.
 */
#include "uitoolkit/native_edit_control.h"

#include "platform/gtk/host_surface.h"
#include "platform/gtk/native_widgets.h"

namespace UIControl {

NativeEditControl::NativeEditControl() : entry_(std::make_unique<platform::gtk::NativeEntry>()) {
  entry_->onFocusChanged = [this](bool focused) { OnNativeFocus(focused); };
  entry_->onChanged = [this] { OnNativeChanged(); };
  normalImage_ = MakeRef<ImageControl>();
  focusImage_ = MakeRef<ImageControl>();
  for (ImageControl* part : {normalImage_.get(), focusImage_.get()})
    part->SetLayout("inherite", nullptr);
  ApplyStyle();
}

NativeEditControl::~NativeEditControl() {
  // Both callbacks capture this. entry_ is the first member and so is destroyed last, when cue_
  // and the pictures are already gone; a callback at that point would touch dead members.
  entry_->onFocusChanged = nullptr;
  entry_->onChanged = nullptr;
}

void NativeEditControl::ApplyStyle() {
  platform::gtk::WidgetStyle style;
  style.fontFamily = FontFamilyFor(kDefaultFontFace);
  style.pixelHeight = fontHeight_;
  style.r = textColor_.r;
  style.g = textColor_.g;
  style.b = textColor_.b;
  entry_->SetStyle(style);
}

void NativeEditControl::SetCueText(std::string_view text) {
  cue_ = text;
  entry_->SetText(cue_);
}

int NativeEditControl::SetNormalImage(std::string_view path) {
  if (path.empty())
    return 0;
  normalImage_->SetImage(path);
  return 1;
}

int NativeEditControl::SetFocusImage(std::string_view path) {
  if (path.empty())
    return 0;
  focusImage_->SetImage(path);
  return 1;
}

void NativeEditControl::SetMargins(int left, int top, int right, int bottom) {
  margins_ = {left, top, right, bottom};
  // The entry's bounds come from the margins, so the current rectangle is laid out again at once.
  OnLayout(rect_);
}

void NativeEditControl::SetFont(int pixelHeight) {
  fontHeight_ = pixelHeight;
  ApplyStyle();
}

void NativeEditControl::SetTextColor(int r, int g, int b) {
  textColor_ = Color(r, g, b);
  ApplyStyle();
  Invalidate();
}

std::string NativeEditControl::GetText() const {
  return entry_->Text();
}

void NativeEditControl::SetText(std::string_view text) {
  entry_->SetText(std::string(text));
}

void NativeEditControl::SelectAll() {
  entry_->SelectAll();
}

// focused_ is not set here; it follows when the entry reports the change. Focus is taken back only
// if this entry has it, or unfocusing an idle edit would steal it from another widget.
void NativeEditControl::SetFocused(bool focused) {
  if (focused) {
    entry_->Focus();
  } else if (entry_->HasFocus()) {
    if (platform::gtk::HostSurface* surface = platform::gtk::FindSurface(GetHwnd()))
      surface->TakeFocus();
  }
}

Rect NativeEditControl::EditRect() const {
  // A rectangle of 0, 0, 200, 40 with margins 10, 5, 10, 5 gives 10, 5, 190, 35.
  return {rect_.left + margins_.left, rect_.top + margins_.top, rect_.right - margins_.right,
          rect_.bottom - margins_.bottom};
}

char32_t NativeEditControl::ShownMaskChar() const {
  return entry_->MaskChar();
}

Rect NativeEditControl::NativeRect() const {
  int x = 0, y = 0, width = 0, height = 0;
  if (!entry_->Allocation(&x, &y, &width, &height))
    return {};
  return {x, y, x + width, y + height};
}

int NativeEditControl::CaretPosition() const {
  return entry_->CaretPosition();
}

void NativeEditControl::OnNativeFocus(bool focused) {
  // The sink may drop the last outside reference to this edit; the local one keeps it alive until
  // the handler ends.
  RefPtr<NativeEditControl> keep(this);
  if (focused) {
    if (entry_->Text() == cue_) {
      entry_->SetText("");
      if (passwordMode_ && !masked_) {
        entry_->SetMaskChar(kPasswordMaskChar);
        masked_ = true;
      }
    }
  } else if (entry_->Text().empty()) {
    // The cue reads in clear.
    if (passwordMode_ && masked_) {
      // The mask goes before the cue returns, so the cue is not shown as dots.
      entry_->SetMaskChar(0);
      masked_ = false;
    }
    entry_->SetText(cue_);
  }
  // Updated before the sink is called, so IsFocused() already gives the new state there.
  focused_ = focused;
  Invalidate();
  if (sink_)
    sink_->OnFocusChanged(this, focused);
}

void NativeEditControl::OnNativeChanged() {
  // Masks password text that appears without the focus handler having masked the entry first. The
  // cue is exempt.
  if (passwordMode_ && !masked_ && entry_->Text() != cue_) {
    entry_->SetMaskChar(kPasswordMaskChar);
    masked_ = true;
  }
  Invalidate();
}

void NativeEditControl::SetVisible(bool visible) {
  entry_->SetVisible(visible);
  UIControlBase::SetVisible(visible);
}

int NativeEditControl::OnWindowAttached(WindowHandle window) {
  entry_->Attach(window);
  normalImage_->AttachWindow(window);
  focusImage_->AttachWindow(window);
  return 1;
}

void NativeEditControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  normalImage_->SetHost(host);
  focusImage_->SetHost(host);
}

int NativeEditControl::OnLayout(const Rect& rect) {
  normalImage_->Layout(rect);
  focusImage_->Layout(rect);
  Rect edit = EditRect();
  entry_->SetBounds(edit.left, edit.top, edit.Width(), edit.Height());
  return 1;
}

int NativeEditControl::OnShowWindow(bool show, int status) {
  // The tree does not draw the entry, so it is shown and hidden separately. A control hidden on
  // its own stays hidden when its window is shown.
  entry_->SetVisible(IsVisible() && show);
  return UIControlBase::OnShowWindow(show, status);
}

void NativeEditControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  cairo_save(dc);
  // White shows through the transparent parts of the picture, and fills the control when no
  // picture is loaded.
  cairo_set_source_rgb(dc, 1, 1, 1);
  cairo_rectangle(dc, rect_.left, rect_.top, rect_.Width(), rect_.Height());
  cairo_fill(dc);
  cairo_restore(dc);
  ImageControl* picture =
      focused_ && focusImage_->HasPicture() ? focusImage_.get() : normalImage_.get();
  picture->Paint(dc);
  PaintChildren(dc);
}

}  // namespace UIControl
