#include "screens/screen_kit.h"

#include "platform/process/open_uri.h"
#include "service/update_check.h"

namespace screens {
namespace {
thread_local int t_modalDepth = 0;
}  // namespace

int ModalDepth() {
  return t_modalDepth;
}

ModalScope::ModalScope() {
  ++t_modalDepth;
}

ModalScope::~ModalScope() {
  --t_modalDepth;
}

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address))
    return false;
  return platform::OpenWithDefaultHandler(address);
}

}  // namespace screens
