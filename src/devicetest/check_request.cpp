/*
 * Times one download: Start stamps the clock and hands the URL to the runner, and OnDownloadFinish
 * turns the outcome into the figures the sink gets. Both steps share running_, which keeps a
 * second Start from resetting startTick_ in mid-download.
 */
#include "devicetest/check_request.h"

#include <chrono>
#include <cstdio>

#include "base/app_paths.h"

namespace {

std::int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CheckRequest::CheckRequest(ICheckRequest* sink)
    : http_(std::make_unique<RequestRunner>()), sink_(sink), clock_(SteadyMilliseconds) {
  http_->SetCallback(this);
}

CheckRequest::~CheckRequest() {
  http_->SetCallback(nullptr);
  http_->Stop();
}

bool CheckRequest::Start(const std::string& url) {
  if (running_)
    return true;
  std::string target = DataFolder() + "/download.zip";
  std::remove(target.c_str());
  startTick_ = clock_();
  running_ = http_->Download(url, target);
  if (running_)
    ++started_;
  return running_;
}

void CheckRequest::OnDownloadFinish(int status, const std::string&, const std::any&) {
  // Cleared before the sink is called, so a Start from inside the sink's callback is not taken for
  // a download still running.
  running_ = false;
  bool failed = status != HttpStatusOk;
  std::uint32_t elapsed = failed ? 0 : static_cast<std::uint32_t>(clock_() - startTick_);
  std::uint32_t bytes = failed ? 0 : kTestFileBytes;
  if (sink_)
    sink_->OnCheckFinished(this, failed, elapsed, bytes);
}
