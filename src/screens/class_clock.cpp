#include "screens/class_clock.h"

#include <cstdio>

namespace {

std::string Hms(const char* prefix, long long seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld", prefix, seconds / 3600,
                (seconds % 3600) / 60, seconds % 60);
  return text;
}

}  // namespace

ClassClock ClassClockAt(long long now, long long lessonStart, long long classStart) {
  ClassClock clock;
  if (lessonStart == 0)
    return clock;
  clock.show = true;
  if (now < lessonStart) {
    long long left = lessonStart - now;
    clock.text = left <= 86400 ? Hms("距离上课还有 ", left) : "距离上课时间大于1天";
  } else if (classStart != 0) {
    // A clock that went back behind the class start shows zero, never a negative time.
    clock.text = Hms("已经上课 ", now > classStart ? now - classStart : 0);
  } else {
    clock.text = "请点击按钮开始上课";
    clock.highlight = true;
  }
  return clock;
}
