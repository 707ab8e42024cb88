#include "platform/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

bool DebugLogEnabled() {
  static const bool enabled = std::getenv("VELTRANO_DEBUG") != nullptr;
  return enabled;
}

void DebugLog(const char* module, const char* format, ...) {
  if (!DebugLogEnabled())
    return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One fprintf per line keeps lines of different threads apart.
  std::fprintf(stderr, "%s: %s\n", module, text);
}

}  // namespace platform
