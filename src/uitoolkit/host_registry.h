// The process-wide table from window handle to host window, so code that only knows a
// handle (a click handler that ends its dialog) finds the host. Every access takes the
// table's lock: any thread may look up; the hosts themselves live on the UI thread.
#pragma once

#include "uitoolkit/window_messages.h"

namespace UIControl {

class HostWindowBase;

// 0 when `host` is null or `window` is already registered (the first entry stays).
int RegisterHost(WindowHandle window, HostWindowBase* host);
void UnregisterHost(WindowHandle window);
// Null for an unknown or destroyed window.
HostWindowBase* FindHost(WindowHandle window);

}  // namespace UIControl
