// NativeRichEditControl (kind 7): a multi-line native text view kept over the control's
// rectangle. UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uitoolkit/ui_control_base.h"

namespace platform::gtk {
class NativeTextView;
}

namespace UIControl {

class NativeRichEditControl : public UIControlBase {
 public:
  NativeRichEditControl();
  ~NativeRichEditControl() override;

  void SetText(std::string_view text);
  std::string GetText() const;

  void SetVisible(bool visible) override;
  int OnWindowAttached(WindowHandle window) override;
  int OnLayout(const Rect& rect) override;
  int OnShowWindow(bool show, int status) override;

 private:
  std::unique_ptr<platform::gtk::NativeTextView> view_;
};

}  // namespace UIControl
