#include "screens/screen_kit.h"

#include "platform/process/open_uri.h"
#include "service/update_check.h"

namespace screens {

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address))
    return false;
  return platform::OpenWithDefaultHandler(address);
}

}  // namespace screens
