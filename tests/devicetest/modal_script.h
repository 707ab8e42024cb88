// ModalScript: steps a test runs inside a modal dialog's own loop. Each step is looked
// at every 20 ms until it answers true, then the next one starts; a step that does not
// finish within its time fails the test and ends the dialog, so nothing hangs. Steps
// start helper programs (xdotool, import) and wait for them, never pump the loop
// themselves. UI (test) thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_window.h"

class ModalScript {
 public:
  using Step = std::function<bool()>;

  // `abort` ends the dialog when a step runs out of time.
  explicit ModalScript(std::function<void()> abort)
      : abort_(std::move(abort)),
        timer_([this](std::uint32_t id, platform::WParam, platform::LParam) {
          if (id == platform::kWmTimer)
            Tick();
          return platform::LResult{0};
        }) {}

  void Add(std::string what,
           Step step,
           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    steps_.push_back({std::move(what), std::move(step), timeout});
  }
  // One action, done at once.
  void Do(std::string what, std::function<void()> action) {
    Add(std::move(what), [action = std::move(action)] {
      action();
      return true;
    });
  }

  // Starts looking at the steps (call right before running the dialog).
  void Start() {
    index_ = 0;
    deadline_ = Clock::now() + (steps_.empty() ? std::chrono::seconds(1) : steps_[0].timeout);
    timer_.SetTimer(1, std::chrono::milliseconds(20));
  }
  // After the dialog: the steps not yet done run on without the loop (the one that
  // closed the dialog still waits for its xdotool); each must finish in its time.
  void Finish() {
    timer_.KillTimer(1);
    if (aborted_)
      return;  // already reported
    while (index_ < steps_.size()) {
      Entry& entry = steps_[index_];
      if (entry.step()) {
        if (++index_ < steps_.size())
          deadline_ = Clock::now() + steps_[index_].timeout;
        continue;
      }
      if (Clock::now() > deadline_) {
        ADD_FAILURE() << "step \"" << entry.what << "\" did not finish after the dialog ended";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string what;
    Step step;
    std::chrono::milliseconds timeout;
  };

  void Tick() {
    if (busy_ || index_ >= steps_.size())
      return;
    busy_ = true;
    Entry& entry = steps_[index_];
    if (entry.step()) {
      if (++index_ < steps_.size())
        deadline_ = Clock::now() + steps_[index_].timeout;
    } else if (Clock::now() > deadline_) {
      ADD_FAILURE() << "step \"" << entry.what << "\" did not finish in time";
      aborted_ = true;
      index_ = steps_.size();
      abort_();
    }
    busy_ = false;
  }

  std::function<void()> abort_;
  platform::MessageWindow timer_;
  std::vector<Entry> steps_;
  std::size_t index_ = 0;
  Clock::time_point deadline_;
  bool busy_ = false;
  bool aborted_ = false;
};
