#include "stage_times.h"

#include <algorithm>
#include <cstdio>

#include "media/media_clock.h"

void StageTimes::OnNewSource(const std::string&, DataBufferRef buffer) {
  if (!buffer || (buffer->type != DataType_Raw && buffer->type != DataType_Vedio))
    return;
  const std::uint32_t now = MediaClock::Instance().Elapsed();
  const std::uint32_t stamp = buffer->timestamp;
  std::lock_guard guard(lock_);
  const bool copy = any_ && stamp == last_ + 1;
  any_ = true;
  last_ = stamp;
  if (!copy && now >= stamp)
    delays_.push_back(now - stamp);
}

std::string StageTimes::Summary() const {
  std::vector<std::uint32_t> sorted;
  {
    std::lock_guard guard(lock_);
    sorted = delays_;
  }
  if (sorted.empty())
    return "no pictures";
  std::sort(sorted.begin(), sorted.end());
  const std::size_t p95 = std::min(sorted.size() - 1, (sorted.size() * 95 + 99) / 100 - 1);
  char text[128];
  std::snprintf(text, sizeof text, "median %u ms, 95th percentile %u ms, %zu pictures",
                sorted[sorted.size() / 2], sorted[p95], sorted.size());
  return text;
}
