// StageControl: the on/off switch of a stage. The state is read and written
// atomically from any thread. The base operations do nothing; each stage defines them.
#pragma once

#include <atomic>
#include <cstdint>

class StageControl {
 public:
  enum State : std::int32_t { kStopped = 1, kRunning = 2, kPaused = 3 };

  explicit StageControl(State initial = kStopped) : state_(initial) {}
  virtual ~StageControl() = default;

  virtual void Start() {}
  virtual void Stop() {}
  virtual void Pause(bool /*pause*/) {}

  State state() const { return state_.load(); }

 protected:
  void set_state(State state) { state_.store(state); }
  // The Pause rule shared by every stage: pausing only from running, resuming only
  // from paused. Returns true when the state changed.
  bool ApplyPause(bool pause) {
    State expected = pause ? kRunning : kPaused;
    return state_.compare_exchange_strong(expected, pause ? kPaused : kRunning);
  }

 private:
  std::atomic<State> state_;
};
