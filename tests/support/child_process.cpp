/*
 * Starts helper programs for tests, waits for them with a time limit and makes sure they are gone
 * afterwards, along with small helpers for files, ports, temporary directories and polling. Spawn
 * collects the child's attributes, descriptors and environment, then hands them to posix_spawnp.
 * Reap is the one place that collects the exit status; WaitFor, Running and the destructor all go
 * through it and share result_, which is set once. Time limits pass through Scaled, so slow
 * machines can stretch them together.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The current environment with the "KEY=VALUE" / "-KEY" changes applied.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    env.emplace_back(*e);
  }
  auto removeKey = [&env](const std::string& key) {
    // The "=" must follow the key directly, so removing "PATH" leaves an entry such as
    // "PATH_EXTRA=1" alone.
    std::erase_if(env, [&key](const std::string& entry) {
      return entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
             entry[key.size()] == '=';
    });
  };
  // Changes apply in order, so a later one wins over an earlier one for the same key.
  for (const std::string& change : changes) {
    if (!change.empty() && change[0] == '-') {
      removeKey(change.substr(1));
      continue;
    }
    const size_t eq = change.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "ChildProcess: ignoring environment entry without a key: '%s'\n",
                   change.c_str());
      continue;
    }
    // The old entry goes first, since two entries with one key would leave it to the child which
    // one it sees.
    removeKey(change.substr(0, eq));
    env.push_back(change);
  }
  return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the array is
// in use. The closing null is how the exec family finds the end.
std::vector<char*> CArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// Owns the posix_spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  // Parent-side copies of the descriptors to hand over. They are closed on each way out of Spawn,
  // after success as well as failure.
  std::vector<int> tempFds;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int fd : tempFds) {
      close(fd);
    }
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(std::vector<std::string> argv,
                                                  std::vector<std::string> extraEnv,
                                                  std::string outputFile) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.extraEnv = std::move(extraEnv);
  options.outputFile = std::move(outputFile);
  return Spawn(std::move(options));
}

std::unique_ptr<ChildProcess> ChildProcess::Spawn(SpawnOptions options) {
  if (options.argv.empty()) {
    std::fprintf(stderr, "ChildProcess: empty argument list\n");
    return nullptr;
  }
  SpawnSetup setup;
  // Own process group, so Kill() reaches the helpers the child starts; every signal back to
  // its default (the test may ignore SIGPIPE) and none blocked.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // The group, default signals and mask set below take effect only because their flags are set
  // here.
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Group 0 means a new group whose number is the child's own pid, which Kill relies on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);

  // Standard input is empty, so a child that reads it gets end of file instead of waiting on the
  // test's terminal.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.outputFile.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions, 1, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so stderr has to be duplicated after stdout
    // points at the file.
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  }
  for (const auto& [parentFd, childFd] : options.passFds) {
    // A copy above the usual range, so the dup2 in the child always clears close-on-exec
    // and never overwrites another descriptor it still has to hand over.
    const int copy = fcntl(parentFd, F_DUPFD_CLOEXEC, 100);
    if (copy < 0) {
      std::fprintf(stderr, "ChildProcess: cannot pass descriptor %d: %s\n", parentFd,
                   std::strerror(errno));
      return nullptr;
    }
    setup.tempFds.push_back(copy);
    posix_spawn_file_actions_adddup2(&setup.actions, copy, childFd);
  }
  // Added after the output file is opened, so a relative outputFile is still found from the
  // parent's directory.
  if (!options.workingDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDir.c_str());
  }

  std::vector<std::string> env = BuildEnvironment(options.extraEnv);
  std::vector<char*> envp = CArray(env);
  std::vector<char*> argvp = CArray(options.argv);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int rc =
      posix_spawnp(&pid, argvp[0], &setup.actions, &setup.attr, argvp.data(), envp.data());
  if (rc != 0) {
    std::fprintf(stderr, "ChildProcess: cannot start '%s': %s\n", argvp[0], std::strerror(rc));
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
  // -1 on old kernels (and sandboxes that refuse it): WaitFor then polls.
  child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return child;
}

ChildProcess::~ChildProcess() {
  // The kill must come first, or the blocking Reap could wait forever for a child that is still
  // running.
  Kill(SIGKILL);
  Reap(/*block=*/true);
  if (pidfd_ >= 0) {
    close(pidfd_);
  }
}

bool ChildProcess::Reap(bool block) {
  // Once reaped, the pid may belong to another process, so waitpid isn't called for it again.
  if (result_) {
    return true;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    return false;
  }
  if (r < 0) {
    // Reaped elsewhere (SIGCHLD ignored, say): it has ended, its code is lost.
    result_ = -1;
    return true;
  }
  if (WIFEXITED(status)) {
    // An exit code is kept as it is, and death by a signal becomes 128 plus its number, as in a
    // shell: exit 7 gives 7, SIGKILL (9) gives 137.
    result_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_ = 128 + WTERMSIG(status);
  } else {
    result_ = -1;
  }
  return true;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  // The state is checked before the time, so even a zero timeout notices a child that has already
  // ended.
  while (!Reap(/*block=*/false)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    if (pidfd_ >= 0) {
      // A pidfd becomes readable when the process ends, so this sleeps until then or until the
      // time is up; the loop then reaps the child.
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
  return result_;
}

// Not a mere query: it reaps the child if it has ended and stores its result.
bool ChildProcess::Running() {
  return !Reap(/*block=*/false);
}

void ChildProcess::Kill(int sig) {
  // The group outlives its leader while helpers remain, so this also works after the
  // child itself has ended.
  if (kill(-pid_, sig) != 0 && !result_) {
    kill(pid_, sig);
  }
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose. The socket is closed before returning so that the caller can
  // bind the port itself; -1 means none was found.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/veltrano-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so the string afterwards holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "TempDir: cannot create %s: %s\n", pattern.c_str(), std::strerror(errno));
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Takes the error instead of an exception, which must not leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds bound) {
  // Read once, at the first call; later changes to the variable have no effect. Missing,
  // unreadable or smaller values count as 1, so limits only ever grow: 1000 ms at a scale of 2.5
  // becomes 2500 ms.
  static const double scale = [] {
    const char* text = std::getenv("VELTRANO_TEST_TIME_SCALE");
    double value = text ? std::atof(text) : 1.0;
    return value >= 1.0 ? value : 1.0;
  }();
  return std::chrono::milliseconds(static_cast<long long>(bound.count() * scale));
}

// The condition runs on the calling thread, at least once, and once more after the last sleep even
// if the deadline passed meanwhile.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  while (true) {
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
