/*
 * Moves requests through two queues under one mutex: a caller puts a Record into waiting_, the
 * worker takes it out, runs it through an HttpExchange and puts it into finished_, and a window
 * message has the creating thread hand it to the callback. A Record has one owner at a time, so
 * its status and reply need no lock while the exchange runs. Raising stopping_ ends both the
 * worker loop and the exchange in progress.
 */
#include "service/request_runner.h"

#include "platform/thread_name.h"

// worker_ is the last member of the class, so the mutex, the queues and stopping_ are constructed
// before the new thread touches them.
RequestRunner::RequestRunner()
    : window_(
          [this](std::uint32_t id, platform::WParam, platform::LParam) { return OnMessage(id); }),
      worker_([this] { WorkerLoop(); }) {}

RequestRunner::~RequestRunner() {
  Stop();
}

void RequestRunner::SetCallback(IRequestRunnerCallback* callback) {
  callback_ = callback;
}

void RequestRunner::SetTimeouts(const HttpTimeouts& timeouts) {
  std::lock_guard guard(lock_);
  timeouts_ = timeouts;
}

bool RequestRunner::Request(const std::string& url,
                            std::any context,
                            const std::string& headerText) {
  auto record = std::make_unique<Record>();
  record->kind = Kind::kText;
  record->address = url;
  record->extra = headerText;
  record->context = std::move(context);
  return Queue(std::move(record), false);
}

bool RequestRunner::RequestFirst(const std::string& url,
                                 std::any context,
                                 const std::string& headerText) {
  auto record = std::make_unique<Record>();
  record->kind = Kind::kText;
  record->address = url;
  record->extra = headerText;
  record->context = std::move(context);
  return Queue(std::move(record), true);
}

bool RequestRunner::Download(const std::string& url,
                             const std::string& localPath,
                             std::any context) {
  if (localPath.empty())
    return false;
  auto record = std::make_unique<Record>();
  record->kind = Kind::kDownload;
  record->address = url;
  record->extra = localPath;
  record->context = std::move(context);
  return Queue(std::move(record), false);
}

bool RequestRunner::Queue(std::unique_ptr<Record> record, bool first) {
  {
    std::lock_guard guard(lock_);
    // Tested under the lock that Stop holds while it clears waiting_, so no record can slip in
    // after the clearing.
    if (stopping_.load())
      return false;
    if (first)
      waiting_.push_front(std::move(record));
    else
      waiting_.push_back(std::move(record));
  }
  wake_.notify_one();
  return true;
}

void RequestRunner::Stop() {
  {
    // Raising the flag under the lock keeps it from falling between the worker's test and its
    // sleep, where the wake-up would be lost and the join would never return.
    std::lock_guard guard(lock_);
    stopping_.store(true);
    waiting_.clear();
  }
  wake_.notify_one();
  if (worker_.joinable())
    worker_.join();
}

void RequestRunner::WorkerLoop() {
  platform::SetCurrentThreadName("RequestRunner");
  for (;;) {
    std::unique_ptr<Record> record;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_.load() || !waiting_.empty(); });
      if (stopping_.load())
        return;
      record = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Run(*record);
    {
      std::lock_guard guard(lock_);
      if (stopping_.load())
        return;  // abandoned by Stop: not reported
      finished_.push_back(std::move(record));
    }
    // One message goes out per record, and OnMessage takes one record per message from the front,
    // which keeps the finishing order.
    platform::PostMessage(window_.handle(), kWmRequestFinished);
  }
}

void RequestRunner::Run(Record& record) {
  HttpTimeouts timeouts;
  {
    std::lock_guard guard(lock_);
    timeouts = timeouts_;
  }
  HttpExchange connection(timeouts, &stopping_);
  if (record.kind == Kind::kText) {
    record.reply = connection.Get(record.address, record.extra);
  } else {
    connection.DownloadFile(record.address, record.extra);
  }
  record.status = connection.GetStatus();
}

platform::LResult RequestRunner::OnMessage(std::uint32_t id) {
  if (id != kWmRequestFinished)
    return 0;
  std::unique_ptr<Record> record;
  {
    std::lock_guard guard(lock_);
    if (finished_.empty())
      return 0;
    record = std::move(finished_.front());
    finished_.pop_front();
  }
  // The lock is released by now, so a callback may queue another request, which takes the same
  // non-recursive mutex. Without a callback the record, already popped, is dropped.
  if (!callback_)
    return 0;
  if (record->kind == Kind::kText)
    callback_->OnRequestFinish(record->status, record->reply, record->context);
  else
    callback_->OnDownloadFinish(record->status, record->extra, record->context);
  return 0;
}
