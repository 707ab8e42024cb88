// EventHandlerList<I>: the named listener list through which a client (or the RTMP
// publishing stage) reports events. Listeners register under their class name and
// are not owned; FireEvent walks a copy of the list in ascending name order and hands
// each entry to the owner's DispatchEvent, which turns the event name into a call of
// the listener interface I. Unknown names are ignored by the owner.
//
// Threads: most owners fire and register on the UI thread only; an owner that fires
// from another thread (the RTMP stage) is still safe, since the list is copied under
// its lock and no lock is held while listeners run.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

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
    if (name.empty() || !handler)
      return false;
    std::lock_guard guard(lock_);
    return handlers_.emplace(name, handler).second;
  }

  // The handler that was registered under `name` (now removed), or null.
  I* RemoveHandler(const std::string& name) {
    std::lock_guard guard(lock_);
    auto found = handlers_.find(name);
    if (found == handlers_.end())
      return nullptr;
    I* handler = found->second;
    handlers_.erase(found);
    return handler;
  }

  // `a` and `b` carry the event's arguments (numbers, or pointers to data that lives
  // for the duration of the call).
  void FireEvent(const std::string& event, std::intptr_t a = 0, std::intptr_t b = 0) {
    std::map<std::string, I*> copy;
    {
      std::lock_guard guard(lock_);
      copy = handlers_;
    }
    for (const auto& [name, handler] : copy)
      DispatchEvent(event, name, handler, a, b);
  }

  std::size_t HandlerCount() const {
    std::lock_guard guard(lock_);
    return handlers_.size();
  }

 protected:
  virtual void DispatchEvent(const std::string& /*event*/,
                             const std::string& /*handlerName*/,
                             I* /*handler*/,
                             std::intptr_t /*a*/,
                             std::intptr_t /*b*/) {}

 private:
  mutable std::mutex lock_;
  std::map<std::string, I*> handlers_;
};
