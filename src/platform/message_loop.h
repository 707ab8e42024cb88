// MessageLoop: the message loop of one thread. Create it on the thread it serves;
// it becomes that thread's MessageLoop::Current() until destroyed. Windows created on
// the thread (MessageWindow) receive their posted and sent messages from it.
//
// Two pumps: kWorker waits on the queue itself (worker threads); kGlib runs inside
// GLib's main loop of the thread's default context, so GTK windows and our messages
// share one thread and one loop (the UI thread).
//
// Run() handles messages until a quit (PostQuit) and returns its code; Run() may be
// nested (modal dialogs). Before waiting, the idle handlers run once; they are armed
// again by any posted message other than mouse moves, paints and the system timer.
// Posted messages are first offered to the message filters, newest first; a message a
// filter takes is not dispatched.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/message.h"
#include "platform/message_queue.h"

namespace platform {

class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  // Returns true when the message was taken and must not be dispatched.
  virtual bool PreTranslateMessage(const Message& message) = 0;
};

class IdleHandler {
 public:
  virtual ~IdleHandler() = default;
  virtual void OnIdle() = 0;
};

class MessageLoop {
 public:
  enum class Pump { kWorker, kGlib };

  explicit MessageLoop(Pump pump = Pump::kWorker);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The loop of the calling thread, or null.
  static MessageLoop* Current();

  int Run();
  // Thread-safe: queues the end of the innermost Run() with `code`.
  void PostQuit(int code);
  // Owner thread only, from a message being handled: ends the Run() that is innermost
  // now with `code` as soon as that message returns, ahead of anything still queued. A
  // quit queued with PostQuit waits its turn: a message queued before it that opens a
  // modal loop receives it instead, and that loop ends at once. Here such a loop runs
  // to its own end first; the Run() asked to end returns after it.
  void QuitNow(int code);

  // Owner thread only. Filters and idle handlers are borrowed, not owned.
  void AddMessageFilter(MessageFilter* filter);
  void RemoveMessageFilter(MessageFilter* filter);
  void AddIdleHandler(IdleHandler* handler);
  void RemoveIdleHandler(IdleHandler* handler);

  // Handles every message that is ready now, without waiting. For tests and for
  // code that must drain its own queue before it goes on.
  void RunUntilIdle();

  const std::shared_ptr<MessageQueue>& queue() const { return queue_; }
  Pump pump() const { return pump_; }

  // Dispatches one item taken from the queue (any pump). Returns false for a quit.
  bool DispatchItem(MessageQueue::Item& item);

 private:
  struct GlibSource;
  friend struct GlibSource;

  int RunWorker();
  // The GLib pump, in glib_pump.cpp (the only file of the loop that knows GLib).
  void AttachGlib();
  void DetachGlib();
  int RunGlib();
  // Ends the innermost GLib Run() with `code` once the current dispatch returns.
  void QuitGlibRun(int code);
  void RunIdleHandlers();
  void DispatchPosted(const Message& message);

  Pump pump_;
  std::shared_ptr<MessageQueue> queue_;
  std::vector<MessageFilter*> filters_;
  std::vector<IdleHandler*> idleHandlers_;
  bool idleArmed_ = true;
  GlibSource* glibSource_ = nullptr;
  // The nested Run() calls of the GLib pump, innermost last: each one's GMainLoop* and
  // the code it ends with.
  struct GlibRun {
    void* loop;
    int code;
  };
  std::vector<GlibRun> glibRuns_;
  // The nested Run() calls of the worker pump, innermost last: the code QuitNow asked
  // each one to end with, if it did.
  std::vector<std::optional<int>> workerRuns_;
  MessageLoop* previous_ = nullptr;
};

}  // namespace platform
