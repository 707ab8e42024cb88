// StageTimes: how long after its capture a picture reaches a stage of the chain, for
// `veltrano-publish --timings`. Registered as one more observer of a stage's producer
// (the compositor, the H.264 stage), it notes, per picture, the process's media clock
// minus the picture's capture stamp (both in milliseconds). In desktop mode each
// captured picture comes twice, stamped t and t + 1; the copy is not counted. Producer
// threads note; Summary() once the chain has stopped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/source_observer.h"

class StageTimes : public ISourceObserver {
 public:
  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // "median M ms, 95th percentile P ms, N pictures", or "no pictures".
  std::string Summary() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::uint32_t> delays_;
  std::uint32_t last_ = 0;
  bool any_ = false;
};
