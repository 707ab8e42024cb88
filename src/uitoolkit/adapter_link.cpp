#include "uitoolkit/adapter_link.h"

#include "uitoolkit/ui_host_window_adapter.h"

namespace UIControl {

void AdapterLink::Register(UIHostWindowAdapter* router) {
  if (!router || router_)
    return;
  router->AddMessageFilter(filter_);
  router_ = router;
}

void AdapterLink::Unregister() {
  if (UIHostWindowAdapter* router = router_) {
    router_ = nullptr;
    router->RemoveMessageFilter(filter_);
  }
}

void AdapterLink::Observe(std::uint32_t message) {
  // The router goes away with its window; the adapter may live on in the pipeline.
  if (message == kWmDestroy)
    Unregister();
}

}  // namespace UIControl
