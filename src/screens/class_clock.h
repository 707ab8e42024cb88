// The room window's class clock: the text of the bottom bar's clock and whether the
// start button is lit (enabled), from the current time, the lesson's scheduled start
// and the moment the class started (all seconds since 1970; 0 = not set). Pure.
#pragma once

#include <string>

struct ClassClock {
  bool show = false;  // false: the lesson start is not set, nothing changes
  std::string text;
  bool highlight = false;  // the start button is enabled
};

ClassClock ClassClockAt(long long now, long long lessonStart, long long classStart);
