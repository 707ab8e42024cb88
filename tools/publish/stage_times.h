// StageTimes: how long after its capture a picture reaches a stage of the chain, for
// `veltrano-publish --timings FILE`. Registered as one more observer of a stage's
// producer (the compositor, the H.264 stage), it notes, per picture, the moment it
// arrived and its capture stamp on the process's media clock. In desktop mode each
// captured picture comes twice, stamped t and t + 1; the copy is not counted. Producer
// threads note; Summary() and Write() once the chain has stopped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/stage/source_observer.h"

class StageTimes : public ISourceObserver {
 public:
  StageTimes();

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // "median M ms, 95th percentile P ms, N pictures", or "no pictures".
  std::string Summary() const;
  // One line a picture, "<captured> <arrived>", in milliseconds of the system's
  // monotonic clock (what other programs read as CLOCK_MONOTONIC). False when the file
  // cannot be written.
  bool Write(const std::string& path) const;

 private:
  struct Picture {
    std::uint32_t stamp;    // capture, media clock
    std::uint32_t arrived;  // media clock
  };
  std::uint32_t origin_;  // the media clock's 0 on the monotonic clock
  mutable std::mutex lock_;
  std::vector<Picture> pictures_;
  bool any_ = false;
  std::uint32_t last_ = 0;
};
