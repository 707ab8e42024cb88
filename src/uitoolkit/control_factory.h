// ControlFactory: creates controls by kind number; one per process, filled at start-up
// and used on the UI thread (not locked). Every created control gets the next id of a
// process-wide counter starting at 4096 and comes with one reference for the caller.
#pragma once

#include <functional>
#include <map>

#include "base/ref_counted.h"

namespace UIControl {

class UIControlBase;

enum ControlKind : int {
  kLayoutControl = 1,
  kTextControl = 2,
  kButtonControl = 3,
  kCheckboxControl = 4,
  kImageControl = 5,
  kNativeEditControl = 6,
  kNativeRichEditControl = 7,
  kRadioButtonControl = 8,
  kWebBrowserControl = 11,
  kTextlinkControl = 12,
  kTextTipControl = 13,
  kRealLinkageControl = 14,
  kFillControl = 15,
  kColorLineControl = 16,
  kRenderControl = 17,
  kDibControl = 18,
  kDrawableControl = 19,
  kComboBoxListControl = 21,
};

inline constexpr int kFirstControlId = 4096;

class ControlFactory {
 public:
  // Constructs the control (count 0) or returns null on failure.
  using Creator = std::function<UIControlBase*()>;

  // 0 (and the first creator kept) when the kind is already registered.
  int Register(int kind, Creator creator);
  bool IsRegistered(int kind) const { return creators_.count(kind) != 0; }
  // `*out` must be null. 1 with `*out` set to a control holding one reference for the
  // caller; 0 for an unknown kind, a failed creator or a non-null `*out`.
  int Create(int kind, UIControlBase** out);

 private:
  std::map<int, Creator> creators_;
};

ControlFactory& GetControlFactory();

// The next id of the process-wide counter (private parts of composite controls that
// join a tree take one too, so ids stay unique in it).
int AllocateControlId();

// Registers every control kind this toolkit provides (kinds of other folders register
// themselves the same way). Safe to call again.
void RegisterToolkitControls();

// Typed convenience for screens: creates a control of `kind` and hands over its
// reference; null when the kind is unknown or not of class T.
template <class T>
RefPtr<T> CreateControl(int kind) {
  UIControlBase* control = nullptr;
  if (!GetControlFactory().Create(kind, &control))
    return nullptr;
  auto holder = RefPtr<UIControlBase>::Adopt(control);
  T* typed = dynamic_cast<T*>(control);
  return RefPtr<T>(typed);
}

}  // namespace UIControl
