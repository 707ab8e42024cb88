// PipeWireNodeWatch: tells when a PipeWire node goes away (its owner ended the stream,
// or the compositor that made it died) or the connection to PipeWire is lost. GStreamer's
// PipeWire source reports neither: its pictures simply stop. Runs a PipeWire thread of
// its own; `onGone` is called there, at most once. Destroy it from any other thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class PipeWireNodeWatch {
 public:
  // Watches `node` over the PipeWire connection `fd` (taken over and closed by the
  // watch). Null, with `fd` closed, when PipeWire cannot be reached on it.
  static std::unique_ptr<PipeWireNodeWatch> Start(int fd,
                                                  std::uint32_t node,
                                                  std::function<void()> onGone);
  ~PipeWireNodeWatch();
  PipeWireNodeWatch(const PipeWireNodeWatch&) = delete;
  PipeWireNodeWatch& operator=(const PipeWireNodeWatch&) = delete;

  struct Impl;

 private:
  explicit PipeWireNodeWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
