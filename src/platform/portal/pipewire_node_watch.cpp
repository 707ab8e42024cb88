/*
 * Connects to PipeWire over a given descriptor, listens to its registry and calls back once when
 * the watched node is removed or the connection breaks. Start builds loop, context, core and
 * registry in that order and starts the loop's thread last; from then on the listeners run on that
 * thread and both end in Gone(). Destruction stops the thread first and then takes the objects
 * down in reverse.
 */
#include "platform/portal/pipewire_node_watch.h"

#include <pipewire/pipewire.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {

struct PipeWireNodeWatch::Impl {
  std::uint32_t node = 0;
  std::function<void()> onGone;
  std::atomic<bool> told{false};
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};

  // The exchange lets only the first report through: a node removal followed by a broken
  // connection still gives one onGone.
  void Gone() {
    if (!told.exchange(true) && onGone)
      onGone();
  }

  ~Impl() {
    // Stopping waits for the loop's thread to end, so no listener runs while the hooks and objects
    // below are taken apart. Each pointer is tested because Start can give up halfway.
    if (loop)
      pw_thread_loop_stop(loop);
    if (registry) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    if (core) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
    }
    if (context)
      pw_context_destroy(context);
    if (loop)
      pw_thread_loop_destroy(loop);
  }
};

namespace {

void OnGlobalRemoved(void* data, std::uint32_t id) {
  auto* impl = static_cast<PipeWireNodeWatch::Impl*>(data);
  if (id == impl->node)
    impl->Gone();
}

void OnCoreError(void* data, std::uint32_t id, int, int result, const char*) {
  // The connection itself failed (PipeWire went away).
  if (id == PW_ID_CORE && result == -EPIPE)
    static_cast<PipeWireNodeWatch::Impl*>(data)->Gone();
}

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global_remove = &OnGlobalRemoved;
  return events;
}();

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = &OnCoreError;
  return events;
}();

}  // namespace

PipeWireNodeWatch::PipeWireNodeWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PipeWireNodeWatch::~PipeWireNodeWatch() = default;

std::unique_ptr<PipeWireNodeWatch> PipeWireNodeWatch::Start(int fd,
                                                            std::uint32_t node,
                                                            std::function<void()> onGone) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
  auto impl = std::make_unique<Impl>();
  impl->node = node;
  impl->onGone = std::move(onGone);
  impl->loop = pw_thread_loop_new("pwnodewatch", nullptr);
  if (impl->loop)
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  if (!impl->context) {
    close(fd);
    return nullptr;
  }
  impl->core = pw_context_connect_fd(impl->context, fd, nullptr, 0);  // owns fd from here
  if (!impl->core)
    return nullptr;
  pw_core_add_listener(impl->core, &impl->coreListener, &kCoreEvents, impl.get());
  impl->registry = pw_core_get_registry(impl->core, PW_VERSION_REGISTRY, 0);
  if (!impl->registry)
    return nullptr;
  pw_registry_add_listener(impl->registry, &impl->registryListener, &kRegistryEvents, impl.get());
  // Started only once both listeners are in place, so setting them up needs no loop lock and no
  // event is handled before they exist.
  if (pw_thread_loop_start(impl->loop) != 0)
    return nullptr;
  return std::unique_ptr<PipeWireNodeWatch>(new PipeWireNodeWatch(std::move(impl)));
}

}  // namespace platform
