// The UI thread's pump: our message queue as a GSource of the default main context.
// GTK's events and our messages are dispatched by the same GLib loop; Run() runs a
// GMainLoop (nested for modal dialogs) until our quit message reaches it.
#include <glib.h>

#include <algorithm>

#include "platform/message_loop.h"

namespace platform {

struct MessageLoop::GlibSource {
  GSource base;
  MessageLoop* loop;

  static gboolean Prepare(GSource* source, gint* timeout) {
    auto* self = reinterpret_cast<GlibSource*>(source);
    std::optional<MessageQueue::Clock::duration> untilTimer;
    bool ready = self->loop->queue_->Ready(&untilTimer);
    *timeout = -1;
    if (untilTimer) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*untilTimer).count();
      *timeout = static_cast<gint>(std::min<long long>(ms, G_MAXINT));
    }
    if (!ready && self->loop->idleArmed_ && !self->loop->idleHandlers_.empty()) {
      // Nothing queued: let the idle handlers run once before GLib waits.
      *timeout = 0;
      self->loop->RunIdleHandlers();
      ready = self->loop->queue_->Ready(nullptr);
    }
    return ready;
  }

  static gboolean Check(GSource* source) {
    auto* self = reinterpret_cast<GlibSource*>(source);
    return self->loop->queue_->Ready(nullptr);
  }

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* self = reinterpret_cast<GlibSource*>(source);
    MessageLoop* loop = self->loop;
    // The Run() this batch belongs to: once it has been asked to end, the rest of the
    // queue waits for whichever loop runs next.
    auto* run =
        loop->glibRuns_.empty() ? nullptr : static_cast<GMainLoop*>(loop->glibRuns_.back().loop);
    // A bounded batch, so a thread that posts without pause cannot keep GLib from
    // polling for input and redrawing.
    for (int handled = 0; handled < 100; ++handled) {
      auto item = loop->queue_->TryTake();
      if (!item)
        break;
      if (!loop->DispatchItem(*item)) {
        loop->QuitGlibRun(item->quitCode);
        break;
      }
      if (run && !g_main_loop_is_running(run))
        break;
    }
    return G_SOURCE_CONTINUE;
  }
};

void MessageLoop::QuitGlibRun(int code) {
  if (glibRuns_.empty())
    return;
  glibRuns_.back().code = code;
  g_main_loop_quit(static_cast<GMainLoop*>(glibRuns_.back().loop));
}

void MessageLoop::AttachGlib() {
  static GSourceFuncs sourceFuncs = {
      &GlibSource::Prepare, &GlibSource::Check, &GlibSource::Dispatch, nullptr, nullptr, nullptr};
  GSource* source = g_source_new(&sourceFuncs, sizeof(GlibSource));
  glibSource_ = reinterpret_cast<GlibSource*>(source);
  glibSource_->loop = this;
  // Modal dialogs run nested loops from inside a dispatched message: our messages
  // must still be dispatched there.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, g_main_context_default());
  queue_->SetWakeHook([] { g_main_context_wakeup(g_main_context_default()); });
}

void MessageLoop::DetachGlib() {
  queue_->SetWakeHook(nullptr);
  if (!glibSource_)
    return;
  GSource* source = &glibSource_->base;
  g_source_destroy(source);
  g_source_unref(source);
  glibSource_ = nullptr;
}

int MessageLoop::RunGlib() {
  GMainLoop* run = g_main_loop_new(g_main_context_default(), FALSE);
  glibRuns_.push_back({run, 0});
  g_main_loop_run(run);
  int code = glibRuns_.back().code;
  glibRuns_.pop_back();
  g_main_loop_unref(run);
  return code;
}

}  // namespace platform
