/*
 * Keeps the handle-to-host map behind one mutex; the map is built on first use and holds plain
 * pointers it does not own.
 */
#include "uitoolkit/host_registry.h"

#include <map>
#include <mutex>

namespace UIControl {
namespace {

std::mutex g_lock;
// Does not lock by itself: callers hold g_lock for as long as they use the reference.
std::map<WindowHandle, HostWindowBase*>& Hosts() {
  static std::map<WindowHandle, HostWindowBase*> hosts;
  return hosts;
}

}  // namespace

int RegisterHost(WindowHandle window, HostWindowBase* host) {
  if (!host)
    return 0;
  std::lock_guard<std::mutex> lock(g_lock);
  return Hosts().emplace(window, host).second ? 1 : 0;
}

void UnregisterHost(WindowHandle window) {
  std::lock_guard<std::mutex> lock(g_lock);
  Hosts().erase(window);
}

HostWindowBase* FindHost(WindowHandle window) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = Hosts().find(window);
  return it == Hosts().end() ? nullptr : it->second;
}

}  // namespace UIControl
