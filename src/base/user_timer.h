// UserTimer: the process-wide timer service. Windows ask it for a periodic tick; it
// runs every timer on one thread of its own and posts each tick to the asking window
// as message 1116 with wparam = the caller's value, so owners get ticks on their own
// thread. AddTimer and RemoveTimer may be called from any thread; they hand over to the
// service thread synchronously. After RemoveTimer returns, at most a tick that was
// already posted arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <future>
#include <thread>

#include "platform/message.h"

inline constexpr std::uint32_t kWmUserTimerTick = platform::kWmUser + 92;  // 1116
inline constexpr std::uint32_t kWmUserTimerAdd = platform::kWmUser + 93;   // 1117
inline constexpr std::uint32_t kWmUserTimerRemove = platform::kWmUser + 94;  // 1118

class UserTimer {
 public:
  static UserTimer& Instance();

  UserTimer();
  ~UserTimer();
  UserTimer(const UserTimer&) = delete;
  UserTimer& operator=(const UserTimer&) = delete;

  // Starts the service thread (once); returns when its window exists.
  void Start();
  // Ends the service thread and waits for it. Timers that were not removed stop too.
  void Stop();

  // The new timer's id (the first is 2). Starts the service when it is not running.
  std::uint32_t AddTimer(platform::WindowHandle target, platform::WParam value,
                         std::uint32_t intervalMs);
  // Always 1; an unknown id does nothing. `target` is not used.
  int RemoveTimer(platform::WindowHandle target, std::uint32_t id);

 private:
  struct Record {
    platform::WindowHandle target;
    platform::WParam value;
    std::uint32_t intervalMs;
    std::uint32_t id;
  };

  void ThreadMain(std::promise<platform::WindowHandle>* ready);

  std::mutex startLock_;
  std::thread thread_;
  std::atomic<platform::WindowHandle> window_{platform::kNoWindow};
  std::atomic<std::uint32_t> lastId_{1};
  std::map<std::uint32_t, Record> timers_;  // service thread only
};
