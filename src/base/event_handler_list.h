// EventHandlerList<I>: the named listener list through which a client (or the RTMP
// publishing stage) reports events. Listeners register under their class name and
// are not owned; Notify(&I::OnSomething, args...) calls that method of the listener
// interface I on each listener, in ascending name order, on the calling thread. The
// compiler checks the method and its arguments, so an event cannot be misspelt.
//
// Threads: listeners register and leave on one thread, the owner's (checked in debug
// builds); most owners notify on it too. An owner that notifies from another thread
// (the RTMP stage) is still safe, since the list is copied under its lock and no lock
// is held while listeners run.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "base/owner_thread.h"

template <typename I>
class EventHandlerList {
 public:
  EventHandlerList() = default;
  virtual ~EventHandlerList() = default;
  EventHandlerList(const EventHandlerList&) = delete;
  EventHandlerList& operator=(const EventHandlerList&) = delete;

  // False for an empty name, a null handler or a name already present (the first
  // handler stays).
  bool AddHandler(const std::string& name, I* handler) {
    registration_.Check("AddHandler");
    if (name.empty() || !handler)
      return false;
    std::lock_guard guard(lock_);
    return handlers_.emplace(name, handler).second;
  }

  // The handler that was registered under `name` (now removed), or null.
  I* RemoveHandler(const std::string& name) {
    registration_.Check("RemoveHandler");
    std::lock_guard guard(lock_);
    auto found = handlers_.find(name);
    if (found == handlers_.end())
      return nullptr;
    I* handler = found->second;
    handlers_.erase(found);
    return handler;
  }

  // Calls `method` with `args` on every listener registered now. The arguments are
  // passed as they are to each listener in turn (a listener must not move from them).
  template <typename... Params, typename... Args>
  void Notify(void (I::*method)(Params...), const Args&... args) {
    std::map<std::string, I*> copy;
    {
      std::lock_guard guard(lock_);
      copy = handlers_;
    }
    for (const auto& entry : copy)
      (entry.second->*method)(args...);
  }

  std::size_t HandlerCount() const {
    std::lock_guard guard(lock_);
    return handlers_.size();
  }

 private:
  OwnerThread registration_{"EventHandlerList"};
  mutable std::mutex lock_;
  std::map<std::string, I*> handlers_;
};
