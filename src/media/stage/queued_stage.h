// QueuedStage: the consumer pattern of the threaded stages (encoders, audio
// processing, publisher, capture delivery). OnNewSource only queues (never blocks the
// producer); a worker thread of the stage's own takes the whole queue at once and
// works through it in order. Derived stages supply ProcessBatch and, where they
// differ, the hooks below.
//
// Threads: OnNewSource on the producer's thread; ProcessBatch on the worker; Start,
// Stop and Pause on the controlling (UI) thread. The queue lock is never held while
// calling out.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "media/stage/simple_thread.h"
#include "media/stage/source_observer.h"
#include "media/stage/stage_control.h"

class QueuedStage : public ISourceObserver, public StageControl, protected Common::SimpleThread {
 public:
  explicit QueuedStage(std::string threadName, State initial = kStopped);
  // Derived destructors call Stop() (or StopWorker()) so the worker never runs into a
  // half-destroyed object.
  ~QueuedStage() override;

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;

  // state → running, wake, worker started, then OnStart() (acquire resources).
  void Start() override;
  // state → stopped, wake, worker joined, queue dropped, then OnStop().
  void Stop() override;
  // The shared rule; OnPauseChanged() runs when the state changed.
  void Pause(bool pause) override;

  std::size_t QueuedCount() const;

 protected:
  enum class Wakeup { kWake, kData };
  enum class Decision { kExit, kSkip, kProcess };

  // Work through one batch, in order, on the worker thread.
  virtual void ProcessBatch(std::vector<DataBufferRef>& batch) = 0;
  // Whether OnNewSource queues in `state` (default: running only).
  virtual bool QueuesIn(State state) const { return state == kRunning; }
  // What the worker does after a wakeup (default: stopped → exit, paused → skip).
  virtual Decision Decide(Wakeup wakeup, State state) const;
  virtual void OnStart() {}
  virtual void OnStop() {}
  virtual void OnPauseChanged(bool /*paused*/) {}

  void SignalWake();
  void SignalData();
  void StopWorker();

 private:
  void Run() override;
  Wakeup WaitForWakeup();

  mutable std::mutex lock_;
  std::condition_variable signal_;
  std::deque<DataBufferRef> queue_;
  bool wakeSignalled_ = false;
  bool dataSignalled_ = false;
};
