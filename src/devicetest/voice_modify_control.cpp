/*
 * Keeps a slider's value, fill and thumb in step. SetValue goes from value to pixels and a drag
 * from pixels to value; both end in Place, which lays out the fill and puts the thumb at its right
 * end. The drag lives in dragging_ and lastX_ between button down and up, with the mouse captured
 * by the thumb.
 */
#include "devicetest/voice_modify_control.h"

#include <algorithm>

#include "screens/screen_kit.h"
#include "uitoolkit/ui_host_window_adapter.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

void UIVoiceModifyControl::Build(UIControlBase* parent) {
  parent_ = parent;
  fill_ = AddControl<FillControl>(parent, kFillControl, "m_pFillBkg", "relative:ltlb", 0, 0, 0, 0);
  if (!fill_)
    return;
  fill_->SetColor(165, 165, 165);
  track_ = AddControl<ImageControl>(parent, kImageControl, "", "inherite");
  track_->SetImage(Skin("voice_modify_control_bkg.png"));
  thumb_ = AddControl<ButtonControl>(parent, kButtonControl, "btn", "relative:ltlb", 0, 0,
                                     kThumbWidth, 0);
  std::string thumb = Skin("voice_modify_control_btn.png");
  thumb_->SetImages(thumb, thumb, thumb, Skin("voice_modify_control_btn_disabled.png"));
  thumb_->AddEventHandler(this);
}

void UIVoiceModifyControl::Place(int fillRight) {
  if (!fill_ || !thumb_ || !parent_)
    return;
  fill_->SetLayout("relative:ltlb", 0, 0, fillRight, 0);
  thumb_->SetLayout("relative:ltlb", fillRight, 0, fillRight + kThumbWidth, 0);
  Rect area = parent_->GetRect();
  fill_->Layout(area);
  thumb_->Layout(area);
  parent_->Invalidate();
}

void UIVoiceModifyControl::SetValue(int value, bool notify) {
  value_ = adjustable_ ? std::clamp(value, 0, 100) : 0;
  // Whole pixels, rounded down: 50 fills 99 of the 198 pixels.
  Place(value_ * kTrackLength / 100);
  if (notify && sink_ && adjustable_)
    sink_->OnVoiceValueChanged(this, value_);
}

// adjustable_ changes first, since SetValue reads it and forces 0 when it is off. A drag under way
// is ended too, and the capture is given back only if this thumb holds it.
void UIVoiceModifyControl::SetAdjustable(bool adjustable) {
  adjustable_ = adjustable;
  if (!adjustable) {
    if (dragging_ && thumb_) {
      if (UIHostWindowAdapter* host = thumb_->GetHost();
          host && host->GetCaptureControl() == thumb_.get())
        host->SetCaptureControl(nullptr);
    }
    dragging_ = false;
    SetValue(0, false);
  }
  if (thumb_)
    thumb_->SetEnabled(adjustable);
}

int UIVoiceModifyControl::OnLButtonDown(UIControlBase* control, WParam, int x, int) {
  if (control != thumb_.get() || !adjustable_)
    return 0;
  dragging_ = true;
  lastX_ = x;
  if (UIHostWindowAdapter* host = control->GetHost())
    host->SetCaptureControl(control);
  return 1;
}

int UIVoiceModifyControl::OnLButtonUp(UIControlBase* control, WParam, int, int) {
  if (control != thumb_.get())
    return 0;
  dragging_ = false;
  if (UIHostWindowAdapter* host = control->GetHost(); host && host->GetCaptureControl() == control)
    host->SetCaptureControl(nullptr);
  return 1;
}

int UIVoiceModifyControl::OnMouseMove(UIControlBase* control, WParam keys, int x, int y) {
  if (control != thumb_.get() || !dragging_ || !parent_)
    return DefaultUIEventHandler::OnMouseMove(control, keys, x, y);
  int dx = x - lastX_;
  lastX_ = x;
  Rect area = parent_->GetRect();
  // With the thumb's right edge 115 pixels from the left (value 50), a step of 10 gives k = 125, a
  // fill of 109 and the value 10900 / 198 = 55. Place gets the pixels, not the rounded value, so
  // small steps are not lost.
  int edge = std::clamp(thumb_->GetRect().right + dx, area.left + kThumbWidth, area.right);
  int k = edge - area.left;
  value_ = (k - kThumbWidth) * 100 / kTrackLength;
  Place(k - kThumbWidth);
  if (sink_)
    sink_->OnVoiceValueChanged(this, value_);
  return 1;
}
