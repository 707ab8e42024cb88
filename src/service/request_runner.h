// RequestRunner: the request runner each service client owns. Requests wait in a queue and
// run one at a time on the runner's own worker thread ("RequestRunner"); each result comes
// back on the thread that created the runner, through its message loop (message
// 11024 to a hidden window), one at a time and in the order the requests finished.
//
// Threads: create, use and destroy the runner on one thread that has a MessageLoop;
// the callback is borrowed and is called on that thread only. Request/RequestFirst/
// Download/Stop are also safe from other threads.
#pragma once

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/message.h"
#include "platform/message_window.h"
#include "service/http_exchange.h"

// Results of the runner's requests. Slots run on the runner's creating thread.
class IRequestRunnerCallback {
 public:
  virtual ~IRequestRunnerCallback() = default;
  // A text request ended: its status (1 to 4), the body (empty unless 4) and the
  // context given when it was queued.
  virtual void OnRequestFinish(int status, const std::string& reply, const std::any& context) = 0;
  // A download ended; `localPath` is the path given when it was queued.
  virtual void OnDownloadFinish(int status,
                                const std::string& localPath,
                                const std::any& context) = 0;
};

class DefaultRequestRunnerCallback : public IRequestRunnerCallback {
 public:
  void OnRequestFinish(int, const std::string&, const std::any&) override {}
  void OnDownloadFinish(int, const std::string&, const std::any&) override {}
};

class RequestRunner {
 public:
  static constexpr std::uint32_t kWmRequestFinished = platform::kWmUser + 10000;  // 11024

  // Needs a MessageLoop on the calling thread; starts the worker.
  RequestRunner();
  // Stops the worker (dropping what waits) and destroys the hidden window.
  ~RequestRunner();
  RequestRunner(const RequestRunner&) = delete;
  RequestRunner& operator=(const RequestRunner&) = delete;

  // Sets or clears (null) the callback. Owners clear it before they stop the runner.
  void SetCallback(IRequestRunnerCallback* callback);

  // Time-outs of the exchanges that start from now on.
  void SetTimeouts(const HttpTimeouts& timeouts);

  // Queue a text GET at the back (Request) or ahead of everything waiting
  // (RequestFirst; the exchange in progress is not interrupted). `context` comes back
  // unchanged with the result. Empty `headerText` sends the default header block.
  // False after Stop.
  bool Request(const std::string& url, std::any context = {}, const std::string& headerText = {});
  bool RequestFirst(const std::string& url,
                    std::any context = {},
                    const std::string& headerText = {});
  // Queue a download of `url` into the file `localPath`. False for an empty path or
  // after Stop.
  bool Download(const std::string& url, const std::string& localPath, std::any context = {});

  // Refuses every new request, drops the waiting ones, abandons the exchange in
  // progress (its result is not reported) and joins the worker. Idempotent.
  void Stop();

 private:
  enum class Kind { kText = 1, kDownload = 2 };
  struct Record {
    Kind kind = Kind::kText;
    int status = HttpStatusOk;
    std::string address;
    std::string extra;  // header text, or the local path of a download
    std::string reply;
    std::any context;
  };

  bool Queue(std::unique_ptr<Record> record, bool first);
  void WorkerLoop();
  void Run(Record& record);
  platform::LResult OnMessage(std::uint32_t id);

  platform::MessageWindow window_;
  IRequestRunnerCallback* callback_ = nullptr;  // creating thread only

  std::mutex lock_;  // guards everything below up to the worker
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Record>> waiting_;
  std::deque<std::unique_ptr<Record>> finished_;  // posted, not yet handed to the callback
  HttpTimeouts timeouts_;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};
