/*
 * Connects window handles to handlers and queues. A window registers itself with its thread's
 * queue, and the free functions look the handle up to find where a message goes. A post ends at
 * that queue; a send from another thread also waits, using the caller's own queue to hear of the
 * answer.
 */
#include "platform/message_window.h"

#include <cassert>

#include "platform/message_loop.h"
#include "platform/window_registry.h"

namespace platform {

MessageWindow::MessageWindow(Handler handler)
    : handler_(std::move(handler)) {
  MessageLoop* loop = MessageLoop::Current();
  assert(loop && "a MessageWindow needs a MessageLoop on its thread");
  queue_ = loop->queue();
  handle_ = RegisterWindow(this, queue_);
}

MessageWindow::~MessageWindow() {
  // Unregistered first, so ticks already queued find no window when they are dispatched.
  UnregisterWindow(handle_);
  queue_->KillTimers(handle_);
}

void MessageWindow::SetTimer(std::uintptr_t id, std::chrono::milliseconds interval) {
  queue_->SetTimer(handle_, id, interval);
}

void MessageWindow::KillTimer(std::uintptr_t id) {
  queue_->KillTimer(handle_, id);
}

LResult MessageWindow::Handle(std::uint32_t id, WParam wparam, LParam lparam) {
  return handler_ ? handler_(id, wparam, lparam) : 0;
}

bool PostMessage(WindowHandle window, std::uint32_t id, WParam wparam, LParam lparam) {
  WindowEntry entry;
  if (!LookupWindow(window, &entry))
    return false;
  return entry.queue->Post(Message{window, id, wparam, lparam});
}

LResult SendMessage(WindowHandle window, std::uint32_t id, WParam wparam, LParam lparam) {
  WindowEntry entry;
  if (!LookupWindow(window, &entry))
    return 0;
  // Queuing here would make the thread wait for itself.
  if (entry.owner == std::this_thread::get_id())
    return entry.window->Handle(id, wparam, lparam);

  MessageLoop* ownLoop = MessageLoop::Current();
  auto sent = std::make_shared<SentMessage>();
  sent->message = Message{window, id, wparam, lparam};
  // Without a loop, a temporary queue serves just for its mutex and condition variable.
  sent->waiter = ownLoop ? ownLoop->queue() : std::make_shared<MessageQueue>();
  if (!entry.queue->Send(sent))
    return 0;
  if (ownLoop) {
    sent->waiter->WaitFor(sent, [ownLoop](const std::shared_ptr<SentMessage>& incoming) {
      MessageQueue::Item item;
      item.kind = MessageQueue::Item::Kind::kSent;
      item.sent = incoming;
      item.message = incoming->message;
      // If the target's handler sends back to this thread, this answers it, which lets that
      // handler finish and complete our own send.
      ownLoop->DispatchItem(item);
    });
  } else {
    sent->waiter->WaitFor(sent, nullptr);
  }
  return sent->result;
}

bool IsWindow(WindowHandle window) {
  WindowEntry entry;
  return LookupWindow(window, &entry);
}

}  // namespace platform
