// LayoutControl (kind 1): a pure container; every window's root is one. UI thread.
#pragma once

#include "uitoolkit/ui_control_base.h"

namespace UIControl {

class LayoutControl : public UIControlBase {};

}  // namespace UIControl
