/*
 * Runs the message loop on GLib's main loop and checks that window messages, timers and ordinary
 * GLib sources are all served. Worker threads only post or send; the captured state has no lock,
 * so the tests rely on handlers running on the loop's thread. The quit codes differ, so each
 * result shows which PostQuit ended which Run.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/message_loop.h"
#include "platform/message_window.h"

namespace platform {
namespace {

constexpr std::uint32_t kPing = kWmUser + 1;

TEST(GlibPumpTest, MessagesFromOtherThreadsAreDispatchedByTheGlibLoop) {
  MessageLoop loop(MessageLoop::Pump::kGlib);
  std::vector<WParam> seen;
  bool glibTimeoutRan = false;
  // The last message and the timeout may come in either order, so both call this and the later one
  // quits.
  auto quitWhenDone = [&] {
    if (seen.size() == 50 && glibTimeoutRan)
      MessageLoop::Current()->PostQuit(4);
  };
  MessageWindow window([&](std::uint32_t id, WParam w, LParam) -> LResult {
    if (id == kPing) {
      seen.push_back(w);
      quitWhenDone();
    }
    return 0;
  });
  // Ordinary GLib sources keep running beside our messages.
  struct TimeoutData {
    bool* ran;
    std::function<void()> done;
  } data{&glibTimeoutRan, quitWhenDone};
  guint source = g_timeout_add(
      1,
      [](gpointer raw) -> gboolean {
        // GLib takes a plain function pointer, so the lambda cannot capture and gets its state
        // through the user data, which must outlive the source.
        auto* data = static_cast<TimeoutData*>(raw);
        *data->ran = true;
        data->done();
        return G_SOURCE_REMOVE;
      },
      &data);
  std::thread poster([&] {
    for (WParam i = 0; i < 50; ++i)
      PostMessage(window.handle(), kPing, i);
  });
  EXPECT_EQ(loop.Run(), 4);
  poster.join();
  // A timeout that ran has already removed itself, and removing it again would make GLib complain.
  // One that did not run would keep a pointer to data that is about to go.
  if (!glibTimeoutRan)
    g_source_remove(source);
  EXPECT_TRUE(glibTimeoutRan);
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_EQ(seen.back(), 49u);
}

TEST(GlibPumpTest, SendFromWorkerIsAnsweredAndTimersTickInsideNestedRun) {
  MessageLoop loop(MessageLoop::Pump::kGlib);
  int ticks = 0;
  int nested = -1;
  // Lets the handler reach the window it is passed to; it is set before the first message is sent
  // or posted.
  MessageWindow* self = nullptr;
  MessageWindow window([&](std::uint32_t id, WParam w, LParam) -> LResult {
    if (id == kPing) {
      // A modal loop inside a handler: timers must keep ticking there.
      self->SetTimer(1, std::chrono::milliseconds(5));
      // The second tick posts quit code 6, which ends this inner Run; only then does code 8 end
      // the outer one.
      nested = MessageLoop::Current()->Run();
      MessageLoop::Current()->PostQuit(8);
      return 0;
    }
    // The id is tested first, so only timer messages raise the count.
    if (id == kWmTimer && ++ticks == 2) {
      self->KillTimer(1);
      MessageLoop::Current()->PostQuit(6);
    }
    // Echoes the parameter, so the worker's send of 77 must return 77.
    return static_cast<LResult>(w);
  });
  self = &window;
  LResult sendResult = 0;
  std::thread sender([&] { sendResult = SendMessage(window.handle(), kWmUser + 5, 77); });
  PostMessage(window.handle(), kPing);
  EXPECT_EQ(loop.Run(), 8);
  sender.join();
  EXPECT_EQ(nested, 6);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(sendResult, 77);
}

}  // namespace
}  // namespace platform
