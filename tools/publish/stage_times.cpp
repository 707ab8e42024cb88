/*
 * Collects capture and arrival times under a lock as pictures reach a stage, then turns them into
 * delay figures or a file of times. Both times are kept on the media clock, and only Write()
 * shifts them by origin_.
 */
#include "stage_times.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "media/stage/media_clock.h"

StageTimes::StageTimes() {
  const std::uint32_t elapsed = MediaClock::Instance().Elapsed();
  origin_ = SystemTickCount() - elapsed;
}

void StageTimes::OnNewSource(const std::string&, DataBufferRef buffer) {
  if (!buffer || (buffer->type != DataType_Raw && buffer->type != DataType_Video))
    return;
  const std::uint32_t now = MediaClock::Instance().Elapsed();
  const std::uint32_t stamp = buffer->timestamp;
  std::lock_guard guard(lock_);
  // last_ moves on for copies too: stamps 100, 101, 133 record 100 and 133. any_ keeps a first
  // stamp of 1 from matching the initial 0.
  const bool copy = any_ && stamp == last_ + 1;
  any_ = true;
  last_ = stamp;
  // With a stamp ahead of the clock, the unsigned delay would wrap to a huge number.
  if (!copy && now >= stamp)
    pictures_.push_back({stamp, now});
}

std::string StageTimes::Summary() const {
  std::vector<std::uint32_t> delays;
  {
    std::lock_guard guard(lock_);
    for (const Picture& picture : pictures_)
      delays.push_back(picture.arrived - picture.stamp);
  }
  if (delays.empty())
    return "no pictures";
  std::sort(delays.begin(), delays.end());
  // The rank is rounded up: 20 delays give (1900 + 99) / 100 - 1 = 18, the 19th smallest.
  const std::size_t p95 = std::min(delays.size() - 1, (delays.size() * 95 + 99) / 100 - 1);
  char text[128];
  std::snprintf(text, sizeof text, "median %u ms, 95th percentile %u ms, %zu pictures",
                delays[delays.size() / 2], delays[p95], delays.size());
  return text;
}

bool StageTimes::Write(const std::string& path) const {
  std::ofstream out(path);
  std::lock_guard guard(lock_);
  for (const Picture& picture : pictures_)
    out << origin_ + picture.stamp << ' ' << origin_ + picture.arrived << '\n';
  return static_cast<bool>(out);
}
