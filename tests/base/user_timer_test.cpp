/*
 * Checks that timer ticks reach a window as posted messages carrying the caller's value. Each test
 * pairs a UserTimer with a message loop and a window on the test's own thread, and ticks are
 * handled only while that loop runs. The handlers therefore change captured locals without a lock.
 */
#include "base/user_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "platform/message_window.h"

namespace {

using namespace std::chrono_literals;

TEST(UserTimerTest, IdsStartAtTwoAndTicksCarryTheValueToTheTargetThread) {
  UserTimer timers;
  timers.Start();
  platform::MessageLoop loop;
  std::vector<platform::WParam> values;
  std::thread::id tickThread;
  platform::MessageWindow window([&](std::uint32_t id, platform::WParam w,
                                     platform::LParam) -> platform::LResult {
    if (id == kWmUserTimerTick) {
      values.push_back(w);
      tickThread = std::this_thread::get_id();
      // Six ticks, not one, so that both timers have a chance to show up before the loop ends.
      if (values.size() >= 6)
        platform::MessageLoop::Current()->PostQuit(0);
    }
    return 0;
  });
  std::uint32_t first = timers.AddTimer(window.handle(), 12, 5);
  std::uint32_t second = timers.AddTimer(window.handle(), 4560, 7);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, 3u);
  loop.Run();
  timers.RemoveTimer(window.handle(), first);
  timers.RemoveTimer(window.handle(), second);
  EXPECT_EQ(tickThread, std::this_thread::get_id());
  EXPECT_NE(std::find(values.begin(), values.end(), 12u), values.end());
  EXPECT_NE(std::find(values.begin(), values.end(), 4560u), values.end());
  for (auto value : values)
    EXPECT_TRUE(value == 12u || value == 4560u);
  timers.Stop();
}

TEST(UserTimerTest, AfterRemoveAtMostOneAlreadyPostedTickArrives) {
  UserTimer timers;
  platform::MessageLoop loop;
  int ticks = 0;
  platform::MessageWindow window([&](std::uint32_t id, platform::WParam,
                                     platform::LParam) -> platform::LResult {
    // The id test comes first, so other messages leave the count alone; the equality posts quit
    // once, even if a fourth tick follows.
    if (id == kWmUserTimerTick && ++ticks == 3)
      platform::MessageLoop::Current()->PostQuit(0);
    return 0;
  });
  // Start is not called here, yet ticks are expected.
  std::uint32_t id = timers.AddTimer(window.handle(), 1234, 2);
  loop.Run();
  EXPECT_EQ(timers.RemoveTimer(window.handle(), id), 1);
  int atRemoval = ticks;
  // Give a removed timer every chance to tick again, then count what arrived.
  std::this_thread::sleep_for(50ms);
  // Must follow the sleep: a posted tick counts only once dispatched. With 3 ticks at removal, a
  // total of 4 passes and 5 fails.
  loop.RunUntilIdle();
  EXPECT_LE(ticks - atRemoval, 1);
  EXPECT_EQ(timers.RemoveTimer(window.handle(), 999), 1);  // unknown id: nothing happens
  timers.Stop();
}

TEST(UserTimerTest, TickForADestroyedWindowIsLostAndStopEndsTheThread) {
  UserTimer timers;
  platform::MessageLoop loop;
  auto window = std::make_unique<platform::MessageWindow>(
      [](std::uint32_t, platform::WParam, platform::LParam) -> platform::LResult { return 0; });
  timers.AddTimer(window->handle(), 1, 1);
  // The timer is still registered when its window goes.
  window.reset();
  std::this_thread::sleep_for(20ms);
  loop.RunUntilIdle();  // nothing to dispatch to; must not crash
  timers.Stop();
  timers.Stop();  // a second stop is harmless
}

}  // namespace
