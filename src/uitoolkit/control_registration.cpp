/*
 * Fills the process-wide factory with one creator per control kind, so that Create can build
 * controls from a number alone. Calling it again changes nothing for the kinds listed here, since
 * Register keeps the first creator.
 */
#include "uitoolkit/button_control.h"
#include "uitoolkit/checkbox_control.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/drawable_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/render_control.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/text_tip_control.h"
#include "uitoolkit/textlink_control.h"

namespace UIControl {
namespace {

// Each T gets its own creator without captures, returning an object at count 0; Create adds the
// first reference. T has to be the class that callers expect for the kind, or the dynamic_cast in
// CreateControl yields null.
template <class T>
void RegisterKind(int kind) {
  GetControlFactory().Register(kind, []() -> UIControlBase* { return new T(); });
}

}  // namespace

// Native controls register from their own file (they need the platform's widgets).
void RegisterNativeControls();

void RegisterToolkitControls() {
  RegisterKind<LayoutControl>(kLayoutControl);
  RegisterKind<TextControl>(kTextControl);
  RegisterKind<ButtonControl>(kButtonControl);
  RegisterKind<CheckboxControl>(kCheckboxControl);
  RegisterKind<ImageControl>(kImageControl);
  RegisterKind<RadioButtonControl>(kRadioButtonControl);
  RegisterKind<TextlinkControl>(kTextlinkControl);
  RegisterKind<TextTipControl>(kTextTipControl);
  RegisterKind<FillControl>(kFillControl);
  RegisterKind<ColorLineControl>(kColorLineControl);
  RegisterKind<RenderControl>(kRenderControl);
  RegisterKind<DibControl>(kDibControl);
  RegisterKind<DrawableControl>(kDrawableControl);
  RegisterNativeControls();
}

}  // namespace UIControl
