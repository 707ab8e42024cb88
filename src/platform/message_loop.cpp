/*
 * Takes items off a thread's queue and turns them into calls on window handlers, releasing the
 * sender when the item was a sent message. DispatchItem is the common step, and its false return
 * marks a quit. The worker pump blocks inside the queue and lends it RunIdleHandlers for the
 * moment before it waits. Nested runs share that queue, but each has its own slot for a QuitNow
 * code.
 */
#include "platform/message_loop.h"

#include <algorithm>

#include "platform/message_window.h"
#include "platform/window_registry.h"

namespace platform {
namespace {

thread_local MessageLoop* currentLoop = nullptr;

bool ArmsIdle(std::uint32_t id) {
  return id != kWmMouseMove && id != kWmNcMouseMove && id != kWmPaint && id != kWmSysTimer;
}

}  // namespace

MessageLoop::MessageLoop(Pump pump)
    : pump_(pump), queue_(std::make_shared<MessageQueue>()), previous_(currentLoop) {
  currentLoop = this;
  if (pump_ == Pump::kGlib)
    AttachGlib();
}

MessageLoop::~MessageLoop() {
  if (pump_ == Pump::kGlib)
    DetachGlib();
  queue_->Close();
  // Loops on one thread must be destroyed in reverse order of creation, or Current() would name
  // the wrong one.
  currentLoop = previous_;
}

MessageLoop* MessageLoop::Current() {
  return currentLoop;
}

int MessageLoop::Run() {
  return pump_ == Pump::kGlib ? RunGlib() : RunWorker();
}

void MessageLoop::PostQuit(int code) {
  queue_->PostQuit(code);
}

void MessageLoop::QuitNow(int code) {
  if (pump_ == Pump::kGlib) {
    QuitGlibRun(code);
    return;
  }
  if (!workerRuns_.empty())
    workerRuns_.back() = code;
}

int MessageLoop::RunWorker() {
  workerRuns_.emplace_back();
  // An index, not a reference: a nested Run() grows the vector and may move its elements.
  const std::size_t mine = workerRuns_.size() - 1;
  int code = 0;
  for (;;) {
    auto item = queue_->Take([this] { RunIdleHandlers(); });
    if (!DispatchItem(item)) {
      code = item.quitCode;
      break;
    }
    // With QuitNow(3) called by the handler, the slot holds 3 and the run ends here, leaving later
    // items queued.
    if (workerRuns_[mine]) {
      code = *workerRuns_[mine];
      break;
    }
  }
  workerRuns_.pop_back();
  return code;
}

void MessageLoop::RunUntilIdle() {
  while (auto item = queue_->TryTake()) {
    if (!DispatchItem(*item)) {
      // A quit meant for an enclosing Run(): put it back for that loop.
      queue_->PostQuit(item->quitCode);
      return;
    }
  }
}

bool MessageLoop::DispatchItem(MessageQueue::Item& item) {
  switch (item.kind) {
    case MessageQueue::Item::Kind::kQuit:
      return false;
    case MessageQueue::Item::Kind::kSent: {
      WindowEntry entry;
      LResult result = 0;
      // The window may have gone while the item was queued. Complete still runs then, with 0, or
      // the sender would keep waiting.
      if (LookupWindow(item.message.window, &entry))
        result = entry.window->Handle(item.message.id, item.message.wparam, item.message.lparam);
      MessageQueue::Complete(item.sent, result);
      return true;
    }
    case MessageQueue::Item::Kind::kPosted:
      DispatchPosted(item.message);
      return true;
  }
  return true;
}

void MessageLoop::DispatchPosted(const Message& message) {
  if (ArmsIdle(message.id))
    idleArmed_ = true;
  // Newest filter first; a copy, since a filter may remove itself.
  auto filters = filters_;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    if ((*it)->PreTranslateMessage(message))
      return;
  }
  WindowEntry entry;
  if (LookupWindow(message.window, &entry))
    entry.window->Handle(message.id, message.wparam, message.lparam);
}

void MessageLoop::RunIdleHandlers() {
  if (!idleArmed_)
    return;
  // Cleared before the handlers run, so a message dispatched inside one (a nested Run()) can arm
  // the next round.
  idleArmed_ = false;
  auto handlers = idleHandlers_;
  for (auto* handler : handlers)
    handler->OnIdle();
}

void MessageLoop::AddMessageFilter(MessageFilter* filter) {
  filters_.push_back(filter);
}

void MessageLoop::RemoveMessageFilter(MessageFilter* filter) {
  std::erase(filters_, filter);
}

void MessageLoop::AddIdleHandler(IdleHandler* handler) {
  idleHandlers_.push_back(handler);
}

void MessageLoop::RemoveIdleHandler(IdleHandler* handler) {
  std::erase(idleHandlers_, handler);
}

}  // namespace platform
