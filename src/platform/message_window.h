// MessageWindow: a target for messages, bound to the thread (and MessageLoop) that
// created it, like a hidden message-only window. Its handler runs on that thread only.
// Destroy it on that thread too; from then on its handle is invalid, posting to it
// fails and a message already queued for it is dropped, never dispatched to freed
// memory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/message.h"

namespace platform {

class MessageQueue;

class MessageWindow {
 public:
  using Handler = std::function<LResult(std::uint32_t id, WParam wparam, LParam lparam)>;

  // Needs a MessageLoop on the calling thread.
  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const { return handle_; }

  // Periodic WM_TIMER (wparam = id) to this window, as the platform timer does.
  void SetTimer(std::uintptr_t id, std::chrono::milliseconds interval);
  void KillTimer(std::uintptr_t id);

  // Called by the owner loop; not for other callers.
  LResult Handle(std::uint32_t id, WParam wparam, LParam lparam);

 private:
  WindowHandle handle_;
  Handler handler_;
  std::shared_ptr<MessageQueue> queue_;
};

// Thread-safe. False when the window no longer exists (or its loop has ended).
bool PostMessage(WindowHandle window, std::uint32_t id, WParam wparam = 0, LParam lparam = 0);

// Thread-safe. On the window's own thread the handler is called directly; from any
// other thread the call blocks until the owner thread has handled the message (while
// blocked, messages sent to the caller's own loop are answered). 0 when the window
// does not exist or is destroyed before it handled the message.
LResult SendMessage(WindowHandle window, std::uint32_t id, WParam wparam = 0, LParam lparam = 0);

bool IsWindow(WindowHandle window);

}  // namespace platform
