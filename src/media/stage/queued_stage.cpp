/*
 * Runs a stage's work on its own thread, fed by a locked queue. OnNewSource appends and signals;
 * Run wakes, asks Decide what the state allows, swaps the whole queue out and passes it to
 * ProcessBatch unlocked.
 */
#include "media/stage/queued_stage.h"

QueuedStage::QueuedStage(std::string threadName, State initial)
    : StageControl(initial), Common::SimpleThread(std::move(threadName)) {}

QueuedStage::~QueuedStage() {
  // Not Stop(): the derived part is already destroyed here, so its OnStop can no longer run.
  StopWorker();
}

void QueuedStage::OnNewSource(const std::string&, DataBufferRef buffer) {
  if (!QueuesIn(state()))
    return;
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(buffer));
  }
  SignalData();
}

void QueuedStage::Start() {
  // Must precede the thread start: the pending wake makes Run call Decide at once, and kStopped
  // there would end the worker.
  set_state(kRunning);
  SignalWake();
  Common::SimpleThread::Start();
  OnStart();
}

void QueuedStage::Stop() {
  StopWorker();
  OnStop();
}

void QueuedStage::StopWorker() {
  // Set before the wake; otherwise the worker could use up the wake while still running, sleep
  // again and leave Join waiting.
  set_state(kStopped);
  SignalWake();
  Join();
  std::deque<DataBufferRef> dropped;
  {
    std::lock_guard guard(lock_);
    dropped.swap(queue_);
  }
}

void QueuedStage::Pause(bool pause) {
  if (ApplyPause(pause))
    OnPauseChanged(pause);
}

std::size_t QueuedStage::QueuedCount() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

void QueuedStage::SignalWake() {
  {
    std::lock_guard guard(lock_);
    wakeSignalled_ = true;
  }
  signal_.notify_all();
}

void QueuedStage::SignalData() {
  {
    std::lock_guard guard(lock_);
    dataSignalled_ = true;
  }
  signal_.notify_all();
}

QueuedStage::Wakeup QueuedStage::WaitForWakeup() {
  std::unique_lock guard(lock_);
  signal_.wait(guard, [this] { return wakeSignalled_ || dataSignalled_; });
  // Like waiting on two auto-reset events: the wake event wins and only the event
  // that ended the wait is reset.
  if (wakeSignalled_) {
    wakeSignalled_ = false;
    return Wakeup::kWake;
  }
  dataSignalled_ = false;
  return Wakeup::kData;
}

QueuedStage::Decision QueuedStage::Decide(Wakeup, State state) const {
  switch (state) {
    case kStopped:
      return Decision::kExit;
    case kPaused:
      // Buffers already queued stay there until a later wakeup processes them or StopWorker drops
      // them.
      return Decision::kSkip;
    case kRunning:
      break;
  }
  return Decision::kProcess;
}

void QueuedStage::Run() {
  for (;;) {
    Wakeup wakeup = WaitForWakeup();
    switch (Decide(wakeup, state())) {
      case Decision::kExit:
        return;
      case Decision::kSkip:
        continue;
      case Decision::kProcess:
        break;
    }
    std::deque<DataBufferRef> taken;
    {
      std::lock_guard guard(lock_);
      taken.swap(queue_);
    }
    // Pushing and signalling lock separately, so the worker may take a buffer before its signal
    // arrives and then wake to an empty queue.
    if (taken.empty())
      continue;
    std::vector<DataBufferRef> batch(std::make_move_iterator(taken.begin()),
                                     std::make_move_iterator(taken.end()));
    ProcessBatch(batch);
  }
}
