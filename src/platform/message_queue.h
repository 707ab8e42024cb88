// The queue behind one thread's message loop: posted messages, synchronously sent
// messages and window timers. Any thread may add to it; only the owner thread takes
// from it. It is shared (std::shared_ptr) by the loop and by everyone who may still
// post to it, and it is closed when its loop goes away: later posts fail, and sends
// still waiting are answered with 0 so no sender blocks on a thread that has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/message.h"

namespace platform {

class MessageQueue;

// One Send in flight. The sender waits for `done`, guarded by the waiter queue's
// mutex, so a sender that owns a loop can answer messages sent to it meanwhile.
struct SentMessage {
  Message message;
  LResult result = 0;
  bool done = false;
  std::shared_ptr<MessageQueue> waiter;
};

class MessageQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // What the owner thread takes out next.
  struct Item {
    enum class Kind { kPosted, kSent, kQuit } kind = Kind::kPosted;
    Message message;
    std::shared_ptr<SentMessage> sent;
    int quitCode = 0;
  };

  MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Called on any thread when the queue gains work, after the lock is released.
  // The GLib pump wakes its main context through it.
  void SetWakeHook(std::function<void()> hook);

  bool Post(const Message& message);
  bool PostQuit(int code);
  bool Send(std::shared_ptr<SentMessage> sent);

  // Window timers: a WM_TIMER (wparam = timer id) is queued for `window` every
  // `interval`. At most one tick of a timer waits in the queue at a time.
  void SetTimer(WindowHandle window, std::uintptr_t id, std::chrono::milliseconds interval);
  void KillTimer(WindowHandle window, std::uintptr_t id);
  void KillTimers(WindowHandle window);

  // Owner thread: the next item without waiting, sent messages first.
  std::optional<Item> TryTake();
  // Owner thread: waits until an item is there. `onEmpty` runs (unlocked) each time
  // the queue is found empty before waiting; it returns true when it did something
  // that may have added work.
  Item Take(const std::function<void()>& onEmpty);
  // Time until the next timer is due (or nullopt when there is none), and whether
  // there is something to take now. For pumps that wait elsewhere (GLib).
  bool Ready(std::optional<Clock::duration>* untilNextTimer);

  // Completes a sent message and wakes its sender.
  static void Complete(const std::shared_ptr<SentMessage>& sent, LResult result);

  // Sender side: waits until `sent` is done, answering messages sent to this queue
  // meanwhile through `handleSent` (so two threads sending to each other do not
  // deadlock).
  void WaitFor(const std::shared_ptr<SentMessage>& sent,
               const std::function<void(const std::shared_ptr<SentMessage>&)>& handleSent);

  // No more work is accepted; waiting senders get 0.
  void Close();
  bool closed() const;

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
    bool queued = false;
  };
  using TimerKey = std::pair<WindowHandle, std::uintptr_t>;

  void WakeLocked(std::unique_lock<std::mutex>& lock);
  bool HasWorkLocked() const;
  void FireDueTimersLocked(Clock::time_point now);
  std::optional<Clock::time_point> NextDueLocked() const;
  Item PopLocked();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> posted_;
  std::deque<std::shared_ptr<SentMessage>> sent_;
  std::map<TimerKey, Timer> timers_;
  std::function<void()> wakeHook_;
  bool closed_ = false;
};

}  // namespace platform
