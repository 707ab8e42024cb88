// Process-wide table from window handle to window and owner queue. Internal to the
// messaging implementation.
#pragma once

#include <memory>
#include <thread>

#include "platform/message.h"

namespace platform {

class MessageQueue;
class MessageWindow;

struct WindowEntry {
  MessageWindow* window = nullptr;
  std::shared_ptr<MessageQueue> queue;
  std::thread::id owner;
};

WindowHandle RegisterWindow(MessageWindow* window, std::shared_ptr<MessageQueue> queue);
void UnregisterWindow(WindowHandle handle);
// False when the handle is unknown.
bool LookupWindow(WindowHandle handle, WindowEntry* entry);

}  // namespace platform
