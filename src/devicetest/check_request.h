// CheckRequest: the timed download of the network test file. Start fetches the file
// from the download host into "download.zip" of the data folder (an old copy is
// deleted first); the sink hears how it went, with the elapsed milliseconds and the
// byte count the judgement assumes. UI thread (it owns an RequestRunner runner); the sink
// is borrowed and called on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/request_runner.h"

class CheckRequest;

class ICheckRequest {
 public:
  virtual ~ICheckRequest() = default;
  virtual void OnCheckFinished(CheckRequest* request,
                               bool failed,
                               std::uint32_t elapsedMs,
                               std::uint32_t bytes) = 0;
};

class CheckRequest : public DefaultRequestRunnerCallback {
 public:
  // The size of the test file on the download host.
  static constexpr std::uint32_t kTestFileBytes = 6289221;
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;

  explicit CheckRequest(ICheckRequest* sink);
  // Detaches from the runner and stops it: a download still running reports nothing.
  ~CheckRequest() override;

  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // Starts the download unless one runs; false when it could not be queued.
  bool Start(const std::string& url);
  bool IsRunning() const { return running_; }
  // How many downloads were started (tests).
  int StartedCount() const { return started_; }

  void OnDownloadFinish(int status, const std::string& localPath, const std::any&) override;

 private:
  std::unique_ptr<RequestRunner> http_;
  ICheckRequest* sink_;
  Clock clock_;
  std::int64_t startTick_ = 0;
  bool running_ = false;
  int started_ = 0;
};
