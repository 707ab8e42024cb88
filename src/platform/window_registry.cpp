/*
 * Hands out window handles from a counter and keeps the entry for each under one mutex. Lookup
 * copies the entry out, so its shared_ptr keeps the queue alive even after the window is
 * unregistered, while the raw window pointer does not prolong the window's life.
 */
#include "platform/window_registry.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowHandle, WindowEntry> windows;
  std::atomic<WindowHandle> next{1};
};

Registry& TheRegistry() {
  // Never destroyed: windows of detached threads may unregister during exit.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

WindowHandle RegisterWindow(MessageWindow* window, std::shared_ptr<MessageQueue> queue) {
  auto& registry = TheRegistry();
  // The counter is atomic, so it needs no lock; erased handles are not put back for reuse.
  WindowHandle handle = registry.next.fetch_add(1);
  std::lock_guard lock(registry.mutex);
  registry.windows[handle] = WindowEntry{window, std::move(queue), std::this_thread::get_id()};
  return handle;
}

void UnregisterWindow(WindowHandle handle) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Erasing an unknown handle does nothing, so unregistering twice is harmless.
  registry.windows.erase(handle);
}

bool LookupWindow(WindowHandle handle, WindowEntry* entry) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.windows.find(handle);
  if (found == registry.windows.end())
    return false;
  *entry = found->second;
  return true;
}

}  // namespace platform
