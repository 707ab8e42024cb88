// Common::SimpleThread: a worker thread that runs Run() once. Start() creates the
// thread when none exists; Join() waits for it and forgets it, so Start() may run it
// again. The owner joins before it goes away (the destructor joins as a last resort).
#pragma once

#include <string>
#include <thread>

namespace Common {

class SimpleThread {
 public:
  explicit SimpleThread(std::string name = "worker") : name_(std::move(name)) {}
  virtual ~SimpleThread();
  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;

  virtual void Start();
  virtual void Join();
  bool IsRunning() const { return thread_.joinable(); }

 protected:
  virtual void Run() = 0;

 private:
  std::string name_;
  std::thread thread_;
};

}  // namespace Common
