/*
 * Maps kind numbers to creator functions and finishes each new control in a fixed order:
 * reference, identity, then OnCreate.
 */
#include "uitoolkit/control_factory.h"

#include "uitoolkit/ui_control_base.h"

namespace UIControl {
namespace {
int g_nextId = kFirstControlId;
}

int ControlFactory::Register(int kind, Creator creator) {
  if (!creator || creators_.count(kind))
    return 0;
  creators_.emplace(kind, std::move(creator));
  return 1;
}

int ControlFactory::Create(int kind, UIControlBase** out) {
  if (!out || *out)
    return 0;
  auto it = creators_.find(kind);
  if (it == creators_.end())
    return 0;
  UIControlBase* control = it->second();
  if (!control)
    return 0;
  // The first reference comes before OnCreate, because a temporary one taken and released there
  // would otherwise bring the count back to 0 and delete the control.
  control->AddRef();
  control->SetIdentity(AllocateControlId(), kind);
  control->OnCreate();
  *out = control;
  return 1;
}

int AllocateControlId() {
  return g_nextId++;
}

ControlFactory& GetControlFactory() {
  static ControlFactory factory;
  return factory;
}

}  // namespace UIControl
