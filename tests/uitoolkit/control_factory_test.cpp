// In a binary of its own: the id counter is process-wide, and this file checks where it
// starts.
#include "uitoolkit/control_factory.h"

#include <gtest/gtest.h>

#include "uitoolkit/fill_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

namespace UIControl {
namespace {

TEST(ControlFactory, CreatesByKindWithIdsFrom4096AndRefusesWhatItCannotDo) {
  RegisterToolkitControls();
  ControlFactory& factory = GetControlFactory();

  UIControlBase* first = nullptr;
  ASSERT_EQ(factory.Create(kTextControl, &first), 1);
  auto holdFirst = RefPtr<UIControlBase>::Adopt(first);
  EXPECT_EQ(first->GetId(), kFirstControlId);
  EXPECT_EQ(first->GetKind(), kTextControl);
  EXPECT_NE(dynamic_cast<TextControl*>(first), nullptr);
  EXPECT_EQ(first->GetName(), "Noset");

  // The caller's reference is the only one: dropping it frees the control.
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(first->Release(), 1);

  // Into a slot that already holds a control: nothing is created, no id is used.
  UIControlBase* slot = first;
  EXPECT_EQ(factory.Create(kFillControl, &slot), 0);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(factory.Create(kFillControl, nullptr), 0);

  UIControlBase* missing = nullptr;
  EXPECT_EQ(factory.Create(10, &missing), 0);  // a kind nobody registered
  EXPECT_EQ(missing, nullptr);

  // A kind registered twice keeps its first creator.
  EXPECT_EQ(
      factory.Register(kFillControl, [] { return static_cast<UIControlBase*>(new TextControl()); }),
      0);
  EXPECT_EQ(factory.Register(kFillControl, nullptr), 0);
  UIControlBase* fill = nullptr;
  ASSERT_EQ(factory.Create(kFillControl, &fill), 1);
  auto holdFill = RefPtr<UIControlBase>::Adopt(fill);
  EXPECT_NE(dynamic_cast<FillControl*>(fill), nullptr);
  EXPECT_EQ(fill->GetId(), kFirstControlId + 1);

  // A creator that fails gives 0 and uses no id.
  EXPECT_EQ(factory.Register(90, [] { return static_cast<UIControlBase*>(nullptr); }), 1);
  UIControlBase* failed = nullptr;
  EXPECT_EQ(factory.Create(90, &failed), 0);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(CreateControl<LayoutControl>(kLayoutControl)->GetId(), kFirstControlId + 2);

  // Every kind of the basic set is known.
  for (int kind : {kLayoutControl, kTextControl, kButtonControl, kCheckboxControl, kImageControl,
                   kRadioButtonControl, kTextlinkControl, kTextTipControl, kFillControl,
                   kColorLineControl, kNativeEditControl, kNativeRichEditControl,
                   kComboBoxListControl, kRenderControl, kDibControl}) {
    EXPECT_TRUE(factory.IsRegistered(kind)) << kind;
  }
}

}  // namespace
}  // namespace UIControl
