// OwnerThread: the check that an object documented as belonging to one thread ("UI
// thread only") is used on that thread. The first check binds it to the calling thread,
// so an object made on one thread and handed to its owner before first use stays
// usable. In debug builds (the sanitizer builds among them) a check from another thread
// ends the program at once, naming the object and the call; release builds only keep
// the binding, which tests can ask about. The check itself is safe from any thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

class OwnerThread {
 public:
  explicit OwnerThread(const char* what) : what_(what) {}
  OwnerThread(const OwnerThread&) = delete;
  OwnerThread& operator=(const OwnerThread&) = delete;

  // True on the owner thread; the first call binds the owner.
  bool IsOwner() const {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner{};
    if (owner_.compare_exchange_strong(owner, self))
      return true;
    return owner == self;
  }

  // Debug builds: ends the program when called off the owner thread.
  void Check([[maybe_unused]] const char* call) const {
#ifndef NDEBUG
    if (!IsOwner()) {
      std::fprintf(stderr, "%s: %s called off its owner thread\n", what_, call);
      std::abort();
    }
#endif
  }

 private:
  const char* what_;
  mutable std::atomic<std::thread::id> owner_{};
};
