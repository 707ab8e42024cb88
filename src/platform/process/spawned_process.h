// SpawnedProcess: a program started with posix_spawn (no shell) with an argument list
// and extra environment variables, and the handle to learn when it ends: a pidfd
// (readable once the process has ended) that a watcher can poll together with other
// descriptors. Owned by the thread that watches it; the destructor reaps the process
// if it has ended, and otherwise leaves it running (it is not ours to kill).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The current environment ("KEY=VALUE" entries) with `changes` added, each replacing a
// variable of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

class SpawnedProcess {
 public:
  // Starts `program` (a path) with `arguments` after the program name and the current
  // environment plus `extraEnvironment` ("KEY=VALUE", replacing a variable of that name).
  // Null when it cannot be started (no such file, not executable, no resources).
  static std::unique_ptr<SpawnedProcess> Start(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& extraEnvironment);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Readable once the process has ended; -1 when the kernel has no pidfd (then poll
  // with a time-out and call HasEnded).
  int endDescriptor() const { return pidfd_; }
  // Reaps the process when it has ended (never blocks). True once ended.
  bool HasEnded();
  // Exit code, or 128 + signal; only after HasEnded() returned true.
  std::optional<int> exitCode() const { return exitCode_; }

 private:
  SpawnedProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

  pid_t pid_;
  int pidfd_;
  std::optional<int> exitCode_;
};

}  // namespace platform
