// Names the calling thread (shown by top, perf and gdb). Names longer than the
// system's 15 characters are cut.
#pragma once

namespace platform {

void SetCurrentThreadName(const char* name);

}  // namespace platform
