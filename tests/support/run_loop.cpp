/*
 * Pumps the message loop while a 10 ms timer tries the condition and decides when to quit. Nested
 * calls share one depth counter, which each run compares with its own level to learn whether it is
 * the innermost.
 */
#include "support/run_loop.h"

#include "platform/message_window.h"
#include "support/child_process.h"

namespace {

int& NestedRuns() {
  static int depth = 0;
  return depth;
}

}  // namespace

bool RunUntil(platform::MessageLoop& loop,
              const std::function<bool()>& condition,
              std::chrono::milliseconds timeout,
              const std::function<bool()>& mayQuit) {
  if (condition())
    return true;
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  bool met = false;
  bool quitting = false;
  bool evaluating = false;
  const int level = ++NestedRuns();
  platform::MessageWindow ticker([&](std::uint32_t id, platform::WParam, platform::LParam) {
    if (id != platform::kWmTimer || quitting || evaluating)
      return platform::LResult{0};
    evaluating = true;
    // Latched: once met, the condition is not tried again, even if the quit is held back.
    met = met || condition();
    evaluating = false;
    const auto now = std::chrono::steady_clock::now();
    const bool innermost = NestedRuns() == level && (!mayQuit || mayQuit());
    // The last test ignores both nesting and mayQuit: with a scaled timeout of 5 s, the run quits
    // after 25 s at the latest tick.
    if ((innermost && (met || now > deadline)) || now > deadline + std::chrono::seconds(20)) {
      quitting = true;
      loop.QuitNow(0);
    }
    return platform::LResult{0};
  });
  ticker.SetTimer(1, std::chrono::milliseconds(10));
  loop.Run();
  ticker.KillTimer(1);
  --NestedRuns();
  return met;
}

void RunFor(platform::MessageLoop& loop, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  // The doubled time is only a bound, so the condition normally ends the run first.
  RunUntil(
      loop, [&] { return std::chrono::steady_clock::now() >= until; }, time * 2);
}
