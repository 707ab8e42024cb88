/*
 * Drives a QueuedStage through start, pause and stop and checks which buffers reach its worker. A
 * recording subclass notes the timestamp of each buffer in the batches it is given and counts the
 * state hooks. The tests push stamped buffers in through OnNewSource, wait on the recorder's
 * condition variable until the worker has caught up, then compare. The list of timestamps is
 * shared between threads under one mutex.
 */
#include "media/stage/queued_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A stage that records the timestamps it worked on and the batches' sizes.
class RecordingStage : public QueuedStage {
 public:
  RecordingStage() : QueuedStage("test-stage") {}
  // The worker must end here, while this object is still whole: after this destructor the mutex
  // and the list are gone, and ProcessBatch no longer dispatches to this class.
  ~RecordingStage() override { StopWorker(); }

  // Returns a copy of all timestamps seen once there are at least count of them, or what has
  // arrived after 5 s, so a stalled worker shows up as a failed comparison and not as a hang.
  std::vector<std::uint32_t> WaitFor(std::size_t count) {
    std::unique_lock guard(mutex_);
    done_.wait_for(guard, 5s, [&] { return seen_.size() >= count; });
    return seen_;
  }
  int starts = 0, stops = 0, pauseChanges = 0;

 protected:
  void ProcessBatch(std::vector<DataBufferRef>& batch) override {
    std::lock_guard guard(mutex_);
    for (auto& buffer : batch)
      seen_.push_back(buffer->timestamp);
    done_.notify_all();
  }
  void OnStart() override { ++starts; }
  void OnStop() override { ++stops; }
  void OnPauseChanged(bool) override { ++pauseChanges; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::uint32_t> seen_;
};

DataBufferRef Stamped(std::uint32_t timestamp) {
  auto buffer = MakeRef<DataBuffer>(8);
  buffer->timestamp = timestamp;
  return buffer;
}

TEST(QueuedStageTest, DropsWhatArrivesBeforeStartAndWorksInOrderWhileRunning) {
  RecordingStage stage;
  stage.OnNewSource("x", Stamped(1));  // stopped: dropped
  stage.Start();
  for (std::uint32_t t = 10; t < 60; t += 10)
    stage.OnNewSource("x", Stamped(t));
  EXPECT_EQ(stage.WaitFor(5), (std::vector<std::uint32_t>{10, 20, 30, 40, 50}));
  stage.Stop();
  EXPECT_EQ(stage.starts, 1);
  EXPECT_EQ(stage.stops, 1);
}

TEST(QueuedStageTest, PauseRules) {
  RecordingStage stage;
  stage.Pause(true);  // stopped: stays stopped
  EXPECT_EQ(stage.state(), StageControl::kStopped);
  stage.Start();
  stage.Pause(false);  // running: nothing changes
  EXPECT_EQ(stage.state(), StageControl::kRunning);
  stage.Pause(true);
  stage.Pause(true);  // already paused: no second change
  EXPECT_EQ(stage.state(), StageControl::kPaused);
  EXPECT_EQ(stage.pauseChanges, 1);
  stage.OnNewSource("x", Stamped(5));  // paused: dropped
  stage.Pause(false);
  stage.OnNewSource("x", Stamped(6));
  // If the buffer sent while paused had been queued, 5 would stand ahead of 6 here.
  EXPECT_EQ(stage.WaitFor(1), std::vector<std::uint32_t>{6});
  EXPECT_EQ(stage.pauseChanges, 2);
  stage.Stop();
}

TEST(QueuedStageTest, StopEndsTheWorkerAndStartRunsItAgain) {
  RecordingStage stage;
  stage.Start();
  stage.Stop();
  EXPECT_EQ(stage.state(), StageControl::kStopped);
  stage.OnNewSource("x", Stamped(1));
  EXPECT_EQ(stage.QueuedCount(), 0u);
  stage.Start();
  stage.OnNewSource("x", Stamped(2));
  // The lone 2 shows that the buffer sent while stopped did not wait for the restart.
  EXPECT_EQ(stage.WaitFor(1), std::vector<std::uint32_t>{2});
}

TEST(QueuedStageTest, ManyProducersRacingStartAndStop) {
  // Run under TSan in the sanitizer build: producers on two threads while the
  // controlling thread starts and stops the stage.
  RecordingStage stage;
  std::atomic<bool> run{true};
  auto produce = [&] {
    std::uint32_t t = 0;
    while (run)
      stage.OnNewSource("x", Stamped(t++));
  };
  std::thread a(produce), b(produce);
  for (int i = 0; i < 20; ++i) {
    stage.Start();
    std::this_thread::sleep_for(1ms);
    stage.Pause(true);
    stage.Pause(false);
    stage.Stop();
  }
  // The producers use the stage by reference, so both threads have to be joined before it goes out
  // of scope.
  run = false;
  a.join();
  b.join();
  EXPECT_EQ(stage.starts, 20);
  EXPECT_EQ(stage.stops, 20);
  EXPECT_EQ(stage.state(), StageControl::kStopped);
}

}  // namespace
