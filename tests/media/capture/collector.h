// Collector: an observer for the capture tests that keeps what a stage delivers and
// lets the test wait (bounded) until enough has arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "media/stage/source_observer.h"

class Collector : public ISourceObserver {
 public:
  void OnNewSource(const std::string&, DataBufferRef buffer) override {
    std::lock_guard guard(mutex_);
    buffers_.push_back(std::move(buffer));
    arrived_.notify_all();
  }

  // The buffers so far once at least `count` arrived, or after `limit`.
  std::vector<DataBufferRef> WaitFor(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock guard(mutex_);
    arrived_.wait_for(guard, limit, [&] { return buffers_.size() >= count; });
    return buffers_;
  }

  std::size_t size() {
    std::lock_guard guard(mutex_);
    return buffers_.size();
  }

  void Clear() {
    std::lock_guard guard(mutex_);
    buffers_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<DataBufferRef> buffers_;
};
