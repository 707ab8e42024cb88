#include "media/stage/simple_thread.h"

#include "platform/thread_name.h"

namespace Common {

SimpleThread::~SimpleThread() {
  // Run() of a derived class must not outlive it: derived classes join in their own
  // destructor or Stop(). This only catches the base's own lifetime.
  if (thread_.joinable())
    thread_.join();
}

void SimpleThread::Start() {
  if (thread_.joinable())
    return;
  thread_ = std::thread([this] {
    platform::SetCurrentThreadName(name_.c_str());
    Run();
  });
}

void SimpleThread::Join() {
  if (!thread_.joinable())
    return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // a stage stopping itself from its own worker
  else
    thread_.join();
}

}  // namespace Common
