// AdapterLink: the part the bitmap and render adapters share: the thread that made
// the adapter, and its place among a host window's message filters. The adapter is
// registered with the router of its control's window at most once, leaves the filter
// list when it is destroyed, and forgets the router once the window is gone, so neither
// side is left with a dangling pointer whichever goes first. UI thread only, except
// OnOwnerThread.
#pragma once

#include <thread>

#include "uitoolkit/ui_event_handler.h"

namespace UIControl {

class UIHostWindowAdapter;

class AdapterLink {
 public:
  explicit AdapterLink(IHostMessageFilter* filter) : filter_(filter) {}
  ~AdapterLink() { Unregister(); }
  AdapterLink(const AdapterLink&) = delete;
  AdapterLink& operator=(const AdapterLink&) = delete;

  // Adds the filter to `router` unless it is registered already (null: nothing).
  void Register(UIHostWindowAdapter* router);
  void Unregister();
  bool IsRegistered() const { return router_ != nullptr; }
  // Called by the filter with every message it sees; forgets the router on destroy.
  void Observe(std::uint32_t message);

  // Any thread: whether it is the thread that constructed the adapter.
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

 private:
  IHostMessageFilter* filter_;
  UIHostWindowAdapter* router_ = nullptr;
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace UIControl
