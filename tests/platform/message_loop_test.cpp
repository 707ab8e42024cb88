/*
 * Checks how messages posted, sent, filtered and timed reach a window's handler, and how each
 * Run() comes by the code it returns. The tests build a MessageLoop first and a MessageWindow
 * after it on the same thread, so the window belongs to that thread's loop. Handlers run while the
 * owning thread turns its loop or waits in a send, which lets tests keep plain counters when loop
 * and checks share one thread. Tests that need a second thread pass the window handle out through
 * a promise. Later suites repeat the quit rules for both pumps through LoopWithWindow.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_window.h"

namespace platform {
namespace {

// Tests that need further ids of their own count on from kWmUser + 3, so they stay clear of these
// two.
constexpr std::uint32_t kPing = kWmUser + 1;
constexpr std::uint32_t kQuitNow = kWmUser + 2;

// A worker thread with its own loop and one window, whose handler the test supplies.
class WorkerWithWindow {
 public:
  // Loop and window are both built inside the thread function, because they belong to the thread
  // that creates them. The constructor waits for the handle, so handle_ can be used as soon as it
  // returns.
  explicit WorkerWithWindow(MessageWindow::Handler handler) {
    std::promise<WindowHandle> ready;
    auto handle = ready.get_future();
    thread_ = std::thread([this, handler, &ready] {
      MessageLoop loop;
      // kQuitNow is taken here and never reaches the test's handler; its WParam becomes the code
      // that Run() returns.
      MessageWindow window([&loop, handler](std::uint32_t id, WParam w, LParam l) -> LResult {
        if (id == kQuitNow) {
          loop.PostQuit(static_cast<int>(w));
          return 0;
        }
        return handler(id, w, l);
      });
      ready.set_value(window.handle());
      exitCode_ = loop.Run();
    });
    handle_ = handle.get();
  }
  // Ends the loop with code 0 and waits for the thread. Variables that a handler captures by
  // reference must therefore be declared before the worker, so that they outlive the join.
  ~WorkerWithWindow() {
    PostMessage(handle_, kQuitNow, 0);
    thread_.join();
  }
  WindowHandle handle() const { return handle_; }
  int Stop(int code) {
    PostMessage(handle_, kQuitNow, code);
    thread_.join();
    return exitCode_;
  }

 private:
  std::thread thread_;
  WindowHandle handle_ = kNoWindow;
  // Written by the worker thread once its Run() returns, so it has a meaning only after the join.
  int exitCode_ = -1;
};

// The 50 ms sleep comes before `handled` is set, so a send that did not wait would find it still
// false. The result also has to travel back: 21 sent gives 42.
TEST(MessageLoopTest, CrossThreadSendBlocksUntilHandledAndReturnsResult) {
  std::atomic<bool> handled{false};
  std::thread::id handlerThread;
  WorkerWithWindow worker([&](std::uint32_t id, WParam w, LParam) -> LResult {
    if (id != kPing)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    handlerThread = std::this_thread::get_id();
    handled = true;
    return static_cast<LResult>(w * 2);
  });
  EXPECT_EQ(SendMessage(worker.handle(), kPing, 21), 42);
  EXPECT_TRUE(handled);
  EXPECT_NE(handlerThread, std::this_thread::get_id());
}

// Nothing turns the loop here, so a send that was merely queued would never be answered. Getting 4
// + 1 = 5 shows the handler ran inside SendMessage itself.
TEST(MessageLoopTest, SendOnOwnerThreadCallsDirectly) {
  MessageLoop loop;
  int calls = 0;
  MessageWindow window([&](std::uint32_t, WParam w, LParam) -> LResult {
    ++calls;
    return static_cast<LResult>(w + 1);
  });
  EXPECT_EQ(SendMessage(window.handle(), kPing, 4), 5);
  EXPECT_EQ(calls, 1);
}

// The quit is posted after the hundred pings and from the same thread, so Run() may return 7 only
// when all of them were handled. `seen` needs no lock: the poster only posts, and the handler runs
// on the test's thread.
TEST(MessageLoopTest, PostedMessagesArriveInOrderAndRunReturnsQuitCode) {
  MessageLoop loop;
  std::vector<WParam> seen;
  MessageWindow window([&](std::uint32_t id, WParam w, LParam) -> LResult {
    if (id == kPing)
      seen.push_back(w);
    return 0;
  });
  std::thread poster([&] {
    for (WParam i = 0; i < 100; ++i)
      PostMessage(window.handle(), kPing, i);
    loop.PostQuit(7);
  });
  EXPECT_EQ(loop.Run(), 7);
  poster.join();
  ASSERT_EQ(seen.size(), 100u);
  for (WParam i = 0; i < 100; ++i)
    EXPECT_EQ(seen[i], i);
}

// A filter that returns true ends the round. First "newest" declines and "middle" takes the
// message, so "oldest" is not asked and the window gets nothing. With "middle" removed, both
// others decline and the message is dispatched once.
TEST(MessageLoopTest, FiltersAreOfferedNewestFirstAndTakenMessagesAreNotDispatched) {
  MessageLoop loop;
  std::vector<std::string> order;
  int dispatched = 0;
  MessageWindow window([&](std::uint32_t, WParam, LParam) -> LResult {
    ++dispatched;
    return 0;
  });
  struct Filter : MessageFilter {
    Filter(std::string n, bool t, std::vector<std::string>& o) : name(n), take(t), order(o) {}
    bool PreTranslateMessage(const Message&) override {
      order.push_back(name);
      return take;
    }
    std::string name;
    bool take;
    std::vector<std::string>& order;
  };
  Filter oldest("oldest", false, order), middle("middle", true, order),
      newest("newest", false, order);
  loop.AddMessageFilter(&oldest);
  loop.AddMessageFilter(&middle);
  loop.AddMessageFilter(&newest);
  PostMessage(window.handle(), kPing);
  loop.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"newest", "middle"}));
  EXPECT_EQ(dispatched, 0);

  loop.RemoveMessageFilter(&middle);
  order.clear();
  PostMessage(window.handle(), kPing);
  loop.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"newest", "oldest"}));
  EXPECT_EQ(dispatched, 1);
}

// The post succeeds because the window still exists, but the window is gone before the loop turns,
// so the queued message finds no handler. Afterwards the stale handle makes a post report false
// and a send return 0.
TEST(MessageLoopTest, MessageForDestroyedWindowIsDropped) {
  MessageLoop loop;
  int calls = 0;
  auto window = std::make_unique<MessageWindow>([&](std::uint32_t, WParam, LParam) -> LResult {
    ++calls;
    return 0;
  });
  WindowHandle handle = window->handle();
  EXPECT_TRUE(PostMessage(handle, kPing));
  window.reset();
  loop.RunUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(PostMessage(handle, kPing));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(SendMessage(handle, kPing), 0);
}

// The handler would answer 99, so a result of 0 shows that it never ran. The owner does not turn
// its loop while it waits, which keeps the send pending until the window is destroyed.
TEST(MessageLoopTest, SendToWindowDestroyedBeforeHandlingReturnsZeroAndDoesNotHang) {
  std::promise<WindowHandle> ready;
  std::promise<void> sendQueued;
  auto readyHandle = ready.get_future();
  std::thread owner([&] {
    MessageLoop loop;
    auto window = std::make_unique<MessageWindow>(
        [](std::uint32_t, WParam, LParam) -> LResult { return 99; });
    ready.set_value(window->handle());
    sendQueued.get_future().wait();
    // The signal comes from a helper thread, since the test's thread is busy in SendMessage; this
    // pause gives that send time to be queued. One arriving later would meet a destroyed window
    // and return 0 as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window.reset();
    loop.RunUntilIdle();
  });
  WindowHandle handle = readyHandle.get();
  std::thread sender([&] { sendQueued.set_value(); });
  EXPECT_EQ(SendMessage(handle, kPing), 0);
  sender.join();
  owner.join();
}

TEST(MessageLoopTest, SendToThreadWhoseLoopEndedReturnsZero) {
  std::promise<WindowHandle> ready;
  auto readyHandle = ready.get_future();
  std::promise<void> release;
  std::thread owner([&] {
    // Held by pointer so that the loop can end while the window still exists; the answer 0 instead
    // of 5 then comes from the loop's end, not the window's.
    auto loop = std::make_unique<MessageLoop>();
    MessageWindow window([](std::uint32_t, WParam, LParam) -> LResult { return 5; });
    ready.set_value(window.handle());
    release.get_future().wait();
    loop.reset();  // pending sends are answered with 0
  });
  WindowHandle handle = readyHandle.get();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release.set_value();
  });
  EXPECT_EQ(SendMessage(handle, kPing), 0);
  releaser.join();
  owner.join();
}

// While the test's thread waits for the worker's answer it must still serve sends to its own
// window, or both would wait for ever. The value goes 1 to the worker, 1 back to `mine`, 101 as
// its answer, and 102 after the worker adds one.
TEST(MessageLoopTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  MessageLoop loop;
  MessageWindow mine(
      [](std::uint32_t, WParam w, LParam) -> LResult { return static_cast<LResult>(w + 100); });
  WindowHandle myHandle = mine.handle();
  // The worker answers our Send by sending back to us first.
  WorkerWithWindow worker([myHandle](std::uint32_t id, WParam w, LParam) -> LResult {
    if (id != kPing)
      return 0;
    return SendMessage(myHandle, kPing, w) + 1;
  });
  EXPECT_EQ(SendMessage(worker.handle(), kPing, 1), 102);
}

// The queue starts empty, so the first idle call comes before any ping. Each idle call posts one
// ping and the third ping quits, which gives exactly three idle calls.
TEST(MessageLoopTest, IdleHandlersRunWhenQueueEmptiesAndRearmOnMessages) {
  MessageLoop loop;
  int idleCalls = 0;
  int pings = 0;
  MessageWindow window([&](std::uint32_t id, WParam, LParam) -> LResult {
    // The id is tested first so that mouse moves do not raise the count.
    if (id == kPing && ++pings == 3)
      MessageLoop::Current()->PostQuit(0);
    return 0;
  });
  struct Idle : IdleHandler {
    std::function<void()> f;
    void OnIdle() override { f(); }
  } idle;
  idle.f = [&] {
    ++idleCalls;
    // Each idle turn posts the next message, so the idle handler must be armed
    // again by it; mouse moves alone would not arm it.
    PostMessage(window.handle(), kWmMouseMove);
    PostMessage(window.handle(), kPing);
  };
  loop.AddIdleHandler(&idle);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(idleCalls, 3);
}

// The third tick kills the timer and quits with 3. The 30 ms pause spans six periods of 5 ms, so a
// timer still alive would show up in the last count.
TEST(MessageLoopTest, WindowTimerTicksUntilKilled) {
  MessageLoop loop;
  int ticks = 0;
  MessageWindow* self = nullptr;
  MessageWindow window([&](std::uint32_t id, WParam w, LParam) -> LResult {
    if (id == kWmTimer && w == 9 && ++ticks == 3) {
      self->KillTimer(9);
      MessageLoop::Current()->PostQuit(3);
    }
    return 0;
  });
  // Set before the timer starts, since the handler dereferences `self` on the third tick.
  self = &window;
  window.SetTimer(9, std::chrono::milliseconds(5));
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_EQ(ticks, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  loop.RunUntilIdle();
  EXPECT_EQ(ticks, 3);
}

// A posted quit ends just one Run(). The 11 is already queued when the nested Run() starts, which
// consumes it; the outer one goes on until the 22 posted after it.
TEST(MessageLoopTest, NestedRunEndsWithItsOwnCode) {
  MessageLoop loop;
  int nestedCode = -1;
  MessageWindow window([&](std::uint32_t id, WParam, LParam) -> LResult {
    if (id == kPing) {
      MessageLoop::Current()->PostQuit(11);
      nestedCode = MessageLoop::Current()->Run();
      MessageLoop::Current()->PostQuit(22);
    }
    return 0;
  });
  PostMessage(window.handle(), kPing);
  EXPECT_EQ(loop.Run(), 22);
  EXPECT_EQ(nestedCode, 11);
}

// Supplies the suffix of the parameterized test names, which googletest limits to letters, digits
// and underscores.
const char* PumpName(MessageLoop::Pump pump) {
  return pump == MessageLoop::Pump::kGlib ? "Glib" : "Worker";
}

// A loop of the given pump on the test's thread and one window on it, whose messages go
// to `onMessage_` (set by the test); `self_` is the window's handle.
class LoopWithWindow {
 protected:
  explicit LoopWithWindow(MessageLoop::Pump pump) : loop_(pump) {}

  // The order of the members matters: the window needs a loop on its thread, its handler reads
  // onMessage_, and self_ is taken from the finished window.
  MessageLoop loop_;
  std::function<void(std::uint32_t id)> onMessage_;
  MessageWindow window_{[this](std::uint32_t id, WParam, LParam) -> LResult {
    if (onMessage_)
      onMessage_(id);
    return 0;
  }};
  const WindowHandle self_ = window_.handle();
};

class QuitNowTest : public testing::TestWithParam<MessageLoop::Pump>, protected LoopWithWindow {
 protected:
  QuitNowTest() : LoopWithWindow(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Pumps,
                         QuitNowTest,
                         testing::Values(MessageLoop::Pump::kWorker, MessageLoop::Pump::kGlib),
                         [](const testing::TestParamInfo<MessageLoop::Pump>& info) {
                           return std::string(PumpName(info.param));
                         });

// A message that opens a modal loop (a box) is already queued when a handler asks its
// Run() to end: that Run() returns with its own code at once, the box's message left for
// the next Run(), and the box then runs until its own end. (A quit queued with PostQuit
// in its place reaches the box's loop first and ends the box at once.)
TEST_P(QuitNowTest, EndsItsOwnRunAheadOfAQueuedMessageThatOpensAModalLoop) {
  constexpr std::uint32_t kOpenBox = kWmUser + 3;
  constexpr std::uint32_t kCloseBox = kWmUser + 4;
  std::vector<std::string> events;
  onMessage_ = [&](std::uint32_t id) {
    MessageLoop* current = MessageLoop::Current();
    if (id == kPing) {
      events.push_back("ping");
      // Posted before QuitNow(7), so the box's message is certainly waiting when the first Run()
      // ends.
      PostMessage(self_, kOpenBox);
      current->QuitNow(7);
    } else if (id == kOpenBox) {
      events.push_back("box opened");
      PostMessage(self_, kCloseBox);
      int code = current->Run();
      events.push_back("box closed " + std::to_string(code));
      // The box's loop has already used up the 3, so this 9 goes to the second outer Run().
      current->PostQuit(9);
    } else if (id == kCloseBox) {
      current->PostQuit(3);
    }
  };
  PostMessage(self_, kPing);
  EXPECT_EQ(loop_.Run(), 7);
  EXPECT_EQ(events, std::vector<std::string>{"ping"});
  EXPECT_EQ(loop_.Run(), 9);
  EXPECT_EQ(events, (std::vector<std::string>{"ping", "box opened", "box closed 3"}));
}

struct NestedEndCase {
  MessageLoop::Pump pump;
  bool nestedQuitNow;  // the nested Run() ended by QuitNow, else by PostQuit
};

class NestedRunEndTest : public testing::TestWithParam<NestedEndCase>, protected LoopWithWindow {
 protected:
  NestedRunEndTest() : LoopWithWindow(GetParam().pump) {}
};

INSTANTIATE_TEST_SUITE_P(PumpsAndEnds,
                         NestedRunEndTest,
                         testing::Values(NestedEndCase{MessageLoop::Pump::kWorker, false},
                                         NestedEndCase{MessageLoop::Pump::kWorker, true},
                                         NestedEndCase{MessageLoop::Pump::kGlib, false},
                                         NestedEndCase{MessageLoop::Pump::kGlib, true}),
                         [](const testing::TestParamInfo<NestedEndCase>& info) {
                           return std::string(PumpName(info.param.pump)) +
                                  (info.param.nestedQuitNow ? "NestedQuitNow" : "NestedPostQuit");
                         });

// Asked to end while a loop nested inside it runs, a Run() ends once the nested one has
// ended, each with its own code, however the nested one was ended.
TEST_P(NestedRunEndTest, QuitNowOfAnOuterRunWaitsForTheNestedOneAndKeepsItsCode) {
  constexpr std::uint32_t kNest = kWmUser + 3;
  constexpr std::uint32_t kEndNested = kWmUser + 4;
  const bool nestedQuitNow = GetParam().nestedQuitNow;
  int nestedCode = -1;
  onMessage_ = [&](std::uint32_t id) {
    MessageLoop* current = MessageLoop::Current();
    if (id == kNest) {
      current->QuitNow(5);  // the outer Run(), innermost now
      // Either way the end reaches the nested Run(): kEndNested is handled inside it, where
      // QuitNow(2) means the innermost loop, while PostQuit(2) is queued before it starts and is
      // taken by it. The 5 stays with the outer Run().
      if (nestedQuitNow)
        PostMessage(self_, kEndNested);
      else
        current->PostQuit(2);
      nestedCode = current->Run();
    } else if (id == kEndNested) {
      current->QuitNow(2);
    }
  };
  PostMessage(self_, kNest);
  EXPECT_EQ(loop_.Run(), 5);
  EXPECT_EQ(nestedCode, 2);
}

}  // namespace
}  // namespace platform
