// PagePictureMaker: turns downloaded lesson pictures into page files, one at a time, on
// a thread of its own ("PagePictures"). Each picture is decoded within the picture
// loader's limits (a picture that declares more is refused from its header), scaled to
// the page size and written as a PNG page file; the downloaded file is removed either
// way. The screens then only ever decode a page-sized picture, and the teacher's window
// never waits for a picture however large the service made it.
//
// Threads: create, queue, stop and destroy on one thread that has a MessageLoop; the
// callback is called there, one result at a time, in the order of the jobs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/message.h"
#include "platform/message_window.h"

class PagePictureMaker {
 public:
  struct Job {
    std::uint64_t load = 0;  // the owner's load the picture belongs to
    std::size_t index = 0;   // the picture's position in that load
    std::string download;    // the downloaded picture, removed once read
    std::string page;        // the page file to write
    int width = 0;           // the page size
    int height = 0;
  };
  // `ok`: the page file was written. Runs on the creating thread.
  using Done = std::function<void(const Job& job, bool ok)>;

  static constexpr std::uint32_t kWmPageMade = platform::kWmUser + 101;

  // Needs a MessageLoop on the calling thread; starts the thread.
  explicit PagePictureMaker(Done done);
  // Stops (see Stop).
  ~PagePictureMaker();
  PagePictureMaker(const PagePictureMaker&) = delete;
  PagePictureMaker& operator=(const PagePictureMaker&) = delete;

  // False after Stop.
  bool Queue(Job job);

  // Refuses new jobs, drops those still waiting (their downloads removed) and the
  // results not yet reported (their pages removed), lets the picture being decoded end
  // without a page, and joins the thread: one decode at most, which the limits keep to
  // a second or so. Nothing more is reported and no page is left that was not.
  // Idempotent.
  void Stop();

 private:
  struct Result {
    Job job;
    bool ok = false;
  };

  void WorkerLoop();
  platform::LResult OnMessage(std::uint32_t id);

  Done done_;
  platform::MessageWindow window_;

  std::mutex lock_;  // guards everything below up to the thread
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  std::deque<Result> finished_;  // posted, not yet handed to the callback
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};
