// ISourceObserver: a stage that receives media buffers. OnNewSource runs on the
// producer's thread; `name` is the name the observer is registered under at that
// producer; `buffer` holds the reference the observer now owns (drop it or hand it on).
#pragma once

#include <string>

#include "media/stage/data_buffer.h"

class ISourceObserver {
 public:
  virtual ~ISourceObserver() = default;
  virtual void OnNewSource(const std::string& name, DataBufferRef buffer) = 0;
};
