/*
 * Passes each job through two queues that share one lock. Queue fills the first; the worker thread
 * decodes and writes with the lock released, puts the outcome in the second and posts a message,
 * on which OnMessage runs the callback. Stop empties both queues and joins the worker.
 */
#include "presentation/page_picture_maker.h"

#include <unistd.h>

#include "platform/debug_log.h"
#include "platform/image/picture.h"
#include "platform/thread_name.h"

PagePictureMaker::PagePictureMaker(Done done)
    : done_(std::move(done)),
      window_(
          [this](std::uint32_t id, platform::WParam, platform::LParam) { return OnMessage(id); }),
      worker_([this] { WorkerLoop(); }) {}

PagePictureMaker::~PagePictureMaker() {
  Stop();
}

bool PagePictureMaker::Queue(Job job) {
  {
    std::lock_guard guard(lock_);
    if (stopping_.load())
      return false;
    waiting_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void PagePictureMaker::Stop() {
  std::deque<Job> dropped;
  std::deque<Result> unreported;
  {
    std::lock_guard guard(lock_);
    // Set under the lock, so the worker cannot miss it between testing its wait condition and
    // going to sleep.
    stopping_.store(true);
    dropped.swap(waiting_);
    unreported.swap(finished_);
  }
  wake_.notify_one();
  for (const Job& job : dropped)
    unlink(job.download.c_str());
  // A page nobody hears of would stay in the folder for good.
  for (const Result& result : unreported) {
    if (result.ok)
      unlink(result.job.page.c_str());
  }
  if (worker_.joinable())
    worker_.join();
}

void PagePictureMaker::WorkerLoop() {
  platform::SetCurrentThreadName("PagePictures");
  for (;;) {
    Job job;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_.load() || !waiting_.empty(); });
      if (stopping_.load())
        return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    platform::Picture picture = platform::LoadPictureScaled(job.download, job.width, job.height);
    // Comes before the stop check, so the download goes even when no page follows.
    unlink(job.download.c_str());
    if (stopping_.load())
      return;
    const bool ok = picture && platform::WritePicturePng(picture, job.page);
    if (!ok) {
      platform::DebugLog("presentation", "PagePictureMaker: no page from picture %zu (%s)",
                         job.index + 1, picture ? "not written" : "not a picture or too large");
    }
    {
      std::lock_guard guard(lock_);
      // Tested under the lock Stop swaps with: either the result is queued first and Stop deletes
      // its page, or the page is deleted here.
      if (stopping_.load()) {
        // Stopped while the page was written: not reported, so not kept.
        if (ok)
          unlink(job.page.c_str());
        return;
      }
      finished_.push_back({std::move(job), ok});
    }
    platform::PostMessage(window_.handle(), kWmPageMade);
  }
}

platform::LResult PagePictureMaker::OnMessage(std::uint32_t id) {
  if (id != kWmPageMade)
    return 0;
  Result result;
  {
    std::lock_guard guard(lock_);
    // A message posted before Stop can arrive after its result was dropped.
    if (finished_.empty())
      return 0;
    result = std::move(finished_.front());
    finished_.pop_front();
  }
  // The lock is released by now, so the callback may call Queue.
  if (done_)
    done_(result.job, result.ok);
  return 0;
}
