/*
 * Passes work between threads under one mutex, with sent messages kept apart from posted ones so
 * they can overtake them. Timers have no thread of their own: they become posted ticks when the
 * owner looks at the queue. The owner may sleep in Take or, while its own send is in flight, in
 * WaitFor; both use the same condition variable and recheck their condition after each wake.
 * Functions ending in Locked expect the mutex to be held.
 */
#include "platform/message_queue.h"

#include <algorithm>

namespace platform {

void MessageQueue::SetWakeHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  wakeHook_ = std::move(hook);
}

// Releases the caller's lock, so guarded state must not be touched after this call. The hook is
// copied first because SetWakeHook or Close may replace it once the mutex is free.
void MessageQueue::WakeLocked(std::unique_lock<std::mutex>& lock) {
  auto hook = wakeHook_;
  lock.unlock();
  wake_.notify_all();
  if (hook)
    hook();
}

bool MessageQueue::Post(const Message& message) {
  std::unique_lock lock(mutex_);
  if (closed_)
    return false;
  posted_.push_back(Item{Item::Kind::kPosted, message, nullptr, 0});
  WakeLocked(lock);
  return true;
}

bool MessageQueue::PostQuit(int code) {
  std::unique_lock lock(mutex_);
  if (closed_)
    return false;
  Item item;
  item.kind = Item::Kind::kQuit;
  item.message.id = kWmQuit;
  item.quitCode = code;
  // Queued behind earlier posts, so those are handled before the loop ends.
  posted_.push_back(std::move(item));
  WakeLocked(lock);
  return true;
}

bool MessageQueue::Send(std::shared_ptr<SentMessage> sent) {
  std::unique_lock lock(mutex_);
  if (closed_)
    return false;
  sent_.push_back(std::move(sent));
  WakeLocked(lock);
  return true;
}

void MessageQueue::SetTimer(WindowHandle window,
                            std::uintptr_t id,
                            std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  if (closed_)
    return;
  // With an interval of 0 the timer would be due again at every look.
  interval = std::max(interval, std::chrono::milliseconds(1));
  // An id already in use is replaced and its period starts over.
  timers_[{window, id}] = Timer{interval, Clock::now() + interval, false};
  // A sleeping owner must wake to work out its new, perhaps earlier, deadline.
  WakeLocked(lock);
}

void MessageQueue::KillTimer(WindowHandle window, std::uintptr_t id) {
  std::lock_guard lock(mutex_);
  timers_.erase({window, id});
}

void MessageQueue::KillTimers(WindowHandle window) {
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [window](const auto& entry) { return entry.first.first == window; });
}

bool MessageQueue::HasWorkLocked() const {
  return !sent_.empty() || !posted_.empty();
}

// Example: a 100 ms timer due at 1000 and looked at only at 1250 queues one tick and is next due
// at 1350. No wake is sent, since the owner itself is looking.
void MessageQueue::FireDueTimersLocked(Clock::time_point now) {
  for (auto& [key, timer] : timers_) {
    if (timer.due > now)
      continue;
    // Missed periods are not made up: the next tick is one interval from now.
    timer.due = now + timer.interval;
    if (timer.queued)
      continue;
    timer.queued = true;
    posted_.push_back(Item{Item::Kind::kPosted, Message{key.first, kWmTimer, key.second, 0},
                           nullptr, 0});
  }
}

std::optional<MessageQueue::Clock::time_point> MessageQueue::NextDueLocked() const {
  std::optional<Clock::time_point> next;
  for (const auto& [key, timer] : timers_) {
    // A timer whose tick still waits cannot queue another, so it sets no deadline.
    if (!timer.queued && (!next || timer.due < *next))
      next = timer.due;
  }
  return next;
}

// Call only when HasWorkLocked() is true: front() on an empty deque is undefined.
MessageQueue::Item MessageQueue::PopLocked() {
  if (!sent_.empty()) {
    Item item;
    item.kind = Item::Kind::kSent;
    item.sent = std::move(sent_.front());
    sent_.pop_front();
    item.message = item.sent->message;
    return item;
  }
  Item item = std::move(posted_.front());
  posted_.pop_front();
  if (item.kind == Item::Kind::kPosted && item.message.id == kWmTimer) {
    // The timer may have been killed since; its waiting tick is delivered all the same.
    auto timer = timers_.find({item.message.window, item.message.wparam});
    if (timer != timers_.end())
      timer->second.queued = false;
  }
  return item;
}

std::optional<MessageQueue::Item> MessageQueue::TryTake() {
  std::lock_guard lock(mutex_);
  FireDueTimersLocked(Clock::now());
  if (!HasWorkLocked())
    return std::nullopt;
  return PopLocked();
}

MessageQueue::Item MessageQueue::Take(const std::function<void()>& onEmpty) {
  std::unique_lock lock(mutex_);
  bool idleDone = false;
  for (;;) {
    FireDueTimersLocked(Clock::now());
    if (HasWorkLocked())
      return PopLocked();
    // Runs at most once per Take. The lock is dropped because the callback may post here, and the
    // queue is checked again because work may have arrived meanwhile.
    if (!idleDone && onEmpty) {
      idleDone = true;
      lock.unlock();
      onEmpty();
      lock.lock();
      continue;
    }
    if (auto due = NextDueLocked())
      wake_.wait_until(lock, *due);
    else
      wake_.wait(lock);
  }
}

bool MessageQueue::Ready(std::optional<Clock::duration>* untilNextTimer) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  FireDueTimersLocked(now);
  if (untilNextTimer) {
    auto due = NextDueLocked();
    *untilNextTimer = due ? std::optional<Clock::duration>(std::max(*due - now, Clock::duration(0)))
                          : std::nullopt;
  }
  return HasWorkLocked();
}

// Uses the sender's mutex, not the receiver's: WaitFor tests `done` under it, so the wake cannot
// fall between that test and the wait.
void MessageQueue::Complete(const std::shared_ptr<SentMessage>& sent, LResult result) {
  auto waiter = sent->waiter;
  {
    std::lock_guard lock(waiter->mutex_);
    sent->result = result;
    sent->done = true;
  }
  waiter->wake_.notify_all();
}

void MessageQueue::WaitFor(
    const std::shared_ptr<SentMessage>& sent,
    const std::function<void(const std::shared_ptr<SentMessage>&)>& handleSent) {
  std::unique_lock lock(mutex_);
  while (!sent->done) {
    if (handleSent && !sent_.empty()) {
      auto incoming = std::move(sent_.front());
      sent_.pop_front();
      // The handler may itself send or post, which needs this mutex.
      lock.unlock();
      handleSent(incoming);
      lock.lock();
      continue;
    }
    wake_.wait(lock);
  }
}

void MessageQueue::Close() {
  std::deque<std::shared_ptr<SentMessage>> unanswered;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    unanswered.swap(sent_);
    posted_.clear();
    timers_.clear();
    wakeHook_ = nullptr;
  }
  // Answered after unlocking, because Complete locks another queue's mutex; holding both could
  // deadlock two queues closing at once.
  for (auto& sent : unanswered)
    Complete(sent, 0);
}

bool MessageQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace platform
