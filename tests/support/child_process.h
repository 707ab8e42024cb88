// ChildProcess: a real program started by a test (posix_spawn, no shell) in its own process
// group, so Kill() also ends whatever helpers it started. Owned by the test thread that
// started it; the destructor kills the whole group and reaps the child.
// Also small helpers end-to-end tests share: ReadFile, FreeTcpPort, TempDir, WaitUntil.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Everything Spawn() can set. argv[0] is looked up on PATH when it has no "/".
struct SpawnOptions {
  std::vector<std::string> argv;
  // "KEY=VALUE" adds or overrides a variable of the current environment;
  // "KEY=" sets it to the empty text; "-KEY" removes it.
  std::vector<std::string> extraEnv;
  // stdout and stderr go to this file (created or truncated) when given, else inherited.
  std::string outputFile;
  // Working folder of the child; empty keeps the current one.
  std::string workingDir;
  // Descriptors handed to the child: {descriptor in this process, number in the child}.
  std::vector<std::pair<int, int>> passFds;
};

class ChildProcess {
 public:
  // Starts argv[0] with the current environment changed by extraEnv. Standard input is
  // /dev/null. Returns null (and says why on stderr) when the program cannot start.
  static std::unique_ptr<ChildProcess> Start(std::vector<std::string> argv,
                                             std::vector<std::string> extraEnv = {},
                                             std::string outputFile = "");
  static std::unique_ptr<ChildProcess> Spawn(SpawnOptions options);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits up to `timeout` (Scaled) for the child to end. Returns its exit code, or 128+signal when
  // a signal ended it; nullopt when it still runs after `timeout`. Once ended, returns the same
  // result again at once.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);

  // True until the child has ended (it is reaped on the way).
  bool Running();

  // Sends `sig` to the child's whole process group (the child and the helpers it started).
  void Kill(int sig = SIGKILL);

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  bool Reap(bool block);

  pid_t pid_;
  int pidfd_ = -1;  // readable once the child ends; -1 where the kernel has none
  std::optional<int> result_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and read back).
int FreeTcpPort();

// A fresh folder under $TMPDIR (or /tmp), removed with all its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A test's bound on a wait, stretched by VELTRANO_TEST_TIME_SCALE when set (`make asan`
// sets it: a sanitizer debug build runs the same test several times slower). Bounds
// only end waits that would otherwise hang or that wait for what must not happen; a
// wait that is met returns at once, so a passing run takes no longer for it.
std::chrono::milliseconds Scaled(std::chrono::milliseconds bound);

// Calls `condition` every 10 ms until it returns true (then true) or `timeout` passes
// (then false; Scaled). The condition is always tried at least once.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
