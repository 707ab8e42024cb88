// Debug text of the program. It goes nowhere unless the environment variable
// VELTRANO_DEBUG is set, then to standard error, one line per call, prefixed with
// the module that wrote it, its folder ("media/publish", "platform/office",
// "service", ...). Thread-safe.
#pragma once

namespace platform {

bool DebugLogEnabled();

[[gnu::format(printf, 2, 3)]] void DebugLog(const char* module, const char* format, ...);

}  // namespace platform
