/*
 * Runs one service thread whose message window owns the timers, so timers_ needs no lock. Start
 * brings the thread up and waits for its window handle; AddTimer and RemoveTimer then send
 * requests to that window, and the handler in ThreadMain alone changes the map and forwards ticks
 * to the owners. Stop ends the loop and joins the thread, after which Start can run the service
 * again.
 */
#include "base/user_timer.h"

#include <future>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/thread_name.h"

UserTimer& UserTimer::Instance() {
  static UserTimer timer;
  return timer;
}

UserTimer::UserTimer() = default;

UserTimer::~UserTimer() {
  Stop();
}

void UserTimer::Start() {
  std::lock_guard guard(startLock_);
  if (thread_.joinable())
    return;
  std::promise<platform::WindowHandle> ready;
  auto window = ready.get_future();
  // ThreadMain fulfils the promise once its window exists. The get() below blocks until then, so
  // window_ is set before AddTimer sends through it.
  thread_ = std::thread(&UserTimer::ThreadMain, this, &ready);
  window_ = window.get();
}

void UserTimer::Stop() {
  std::lock_guard guard(startLock_);
  if (!thread_.joinable())
    return;
  platform::PostMessage(window_.exchange(platform::kNoWindow), platform::kWmDestroy);
  thread_.join();
}

std::uint32_t UserTimer::AddTimer(platform::WindowHandle target,
                                  platform::WParam value,
                                  std::uint32_t intervalMs) {
  Start();
  Record record{target, value, intervalMs, ++lastId_};
  // The record lives in this stack frame; the synchronous send keeps it alive until the handler
  // has copied it into timers_.
  platform::SendMessage(window_, kWmUserTimerAdd, reinterpret_cast<platform::WParam>(&record));
  return record.id;
}

int UserTimer::RemoveTimer(platform::WindowHandle, std::uint32_t id) {
  platform::SendMessage(window_, kWmUserTimerRemove, id);
  return 1;
}

void UserTimer::ThreadMain(std::promise<platform::WindowHandle>* ready) {
  platform::SetCurrentThreadName("usertimer");
  platform::MessageLoop loop;
  platform::MessageWindow* self = nullptr;
  platform::MessageWindow window([&](std::uint32_t message, platform::WParam w,
                                     platform::LParam) -> platform::LResult {
    switch (message) {
      case kWmUserTimerAdd: {
        const Record& record = *reinterpret_cast<const Record*>(w);
        timers_[record.id] = record;
        self->SetTimer(record.id, std::chrono::milliseconds(record.intervalMs));
        return 0;
      }
      case kWmUserTimerRemove: {
        auto id = static_cast<std::uint32_t>(w);
        if (timers_.erase(id) != 0)
          self->KillTimer(id);
        return 0;
      }
      case platform::kWmTimer: {
        // A timer message queued before its timer was removed finds no record here and is dropped.
        auto found = timers_.find(static_cast<std::uint32_t>(w));
        if (found != timers_.end())
          platform::PostMessage(found->second.target, kWmUserTimerTick, found->second.value, 0);
        return 0;
      }
      case platform::kWmDestroy:
        platform::MessageLoop::Current()->PostQuit(0);
        return 0;
    }
    return 0;
  });
  self = &window;
  ready->set_value(window.handle());
  loop.Run();
  timers_.clear();
}
