// UIVoiceModifyControl: a horizontal volume slider built into a 208 x 18 layout
// control: a grey fill up to the value, the track picture over it and a 16-pixel thumb.
// Dragging the thumb moves it by the mouse's steps (its right edge stays inside the
// layout, so a drag reaches at most 96); SetValue(100) fills 198 pixels. Every change
// goes to the sink. A slider that cannot set its device's volume is made inert: the
// thumb greys out at 0, takes no drag and nothing reaches the sink. UI thread; counted
// (the thumb's handler list holds it).
#pragma once

#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/ui_event_handler.h"

class UIVoiceModifyControl;

class IVoiceModifyControlEventHandler {
 public:
  virtual ~IVoiceModifyControlEventHandler() = default;
  // value 0..100.
  virtual void OnVoiceValueChanged(UIVoiceModifyControl* slider, int value) = 0;
};

class UIVoiceModifyControl : public UIControl::DefaultUIEventHandler {
 public:
  static constexpr int kThumbWidth = 16;
  static constexpr int kTrackLength = 198;

  void Build(UIControl::UIControlBase* parent);
  // Borrowed; null detaches.
  void SetSink(IVoiceModifyControlEventHandler* sink) { sink_ = sink; }
  // Moves the fill and thumb to `value` (clamped to 0..100); tells the sink when asked.
  void SetValue(int value, bool notify = true);
  int GetValue() const { return value_; }
  // Off: back to 0, the thumb disabled (drawn grey) and deaf to the mouse.
  void SetAdjustable(bool adjustable);
  bool IsAdjustable() const { return adjustable_; }
  bool IsDragging() const { return dragging_; }
  UIControl::ButtonControl* thumb() const { return thumb_.get(); }
  UIControl::FillControl* fill() const { return fill_.get(); }

  int OnLButtonDown(UIControl::UIControlBase* control, UIControl::WParam, int x, int y) override;
  int OnLButtonUp(UIControl::UIControlBase* control, UIControl::WParam, int x, int y) override;
  int OnMouseMove(UIControl::UIControlBase* control, UIControl::WParam, int x, int y) override;

 private:
  void Place(int fillRight);

  UIControl::UIControlBase* parent_ = nullptr;  // borrowed: lives in the tree
  RefPtr<UIControl::FillControl> fill_;
  RefPtr<UIControl::ImageControl> track_;
  RefPtr<UIControl::ButtonControl> thumb_;
  IVoiceModifyControlEventHandler* sink_ = nullptr;
  int value_ = 0;
  bool adjustable_ = true;
  bool dragging_ = false;
  int lastX_ = 0;
};
