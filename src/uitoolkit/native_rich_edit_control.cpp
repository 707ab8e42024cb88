/*
 * Forwards text, window, rectangle and visibility to a native text view, which holds the text
 * itself. Also registers with the shared control factory the creators of the control kinds that
 * stand on native widgets.
 */
#include "uitoolkit/native_rich_edit_control.h"
#include "uitoolkit/web_browser_control.h"

#include "platform/gtk/host_surface.h"
#include "platform/gtk/native_widgets.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/native_edit_control.h"

namespace UIControl {

NativeRichEditControl::NativeRichEditControl()
    : view_(std::make_unique<platform::gtk::NativeTextView>()) {}

// Defined here because the header only forward-declares NativeTextView, and the unique_ptr needs
// the complete type to delete it.
NativeRichEditControl::~NativeRichEditControl() = default;

void NativeRichEditControl::SetText(std::string_view text) {
  view_->SetText(std::string(text));
}

std::string NativeRichEditControl::GetText() const {
  return view_->Text();
}

void NativeRichEditControl::SetVisible(bool visible) {
  view_->SetVisible(visible);
  UIControlBase::SetVisible(visible);
}

int NativeRichEditControl::OnWindowAttached(WindowHandle window) {
  view_->Attach(window);
  return 1;
}

int NativeRichEditControl::OnLayout(const Rect& rect) {
  view_->SetBounds(rect.left, rect.top, rect.Width(), rect.Height());
  return 1;
}

int NativeRichEditControl::OnShowWindow(bool show, int status) {
  // Both must hold: showing the window must not reveal a control that was hidden by itself.
  view_->SetVisible(IsVisible() && show);
  return UIControlBase::OnShowWindow(show, status);
}

// Native widgets need the display: without one these kinds fail to create.
void RegisterNativeControls() {
  // InitGtk runs when a control is created, not at registration, and before the constructor builds
  // its native widget. Registering therefore needs no display.
  ControlFactory& factory = GetControlFactory();
  factory.Register(kNativeEditControl, []() -> UIControlBase* {
    return platform::gtk::InitGtk() ? new NativeEditControl() : nullptr;
  });
  factory.Register(kNativeRichEditControl, []() -> UIControlBase* {
    return platform::gtk::InitGtk() ? new NativeRichEditControl() : nullptr;
  });
  factory.Register(kComboBoxListControl, []() -> UIControlBase* {
    return platform::gtk::InitGtk() ? new ComboBoxListControl() : nullptr;
  });
  factory.Register(kWebBrowserControl, []() -> UIControlBase* {
    return platform::gtk::InitGtk() ? new WebBrowserControl() : nullptr;
  });
}

}  // namespace UIControl
