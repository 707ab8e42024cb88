// Quellor: ends every running veltrano process (the course-list process and the room
// process) by force, for when one hangs. Command-line arguments are ignored. It says what
// it ended, or that nothing ran, and what it was not allowed to end; run from a terminal
// it keeps that text on screen until Enter. The exit code is always 0.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "proc_scan.h"

namespace {

constexpr char kProgram[] = "veltrano";
// How long to wait for the ended processes to be gone (their single-instance locks
// released) before returning.
constexpr int kWaitForExitMs = 5000;

struct Target {
  pid_t pid = 0;
  int pidfd = -1;  // tells when the process has gone; -1 without pidfd support
  enum class State { kSignalled, kGone, kRefused } state = State::kGone;
  int error = 0;
};

// Sends SIGKILL to `pid`. A process id can pass to a new process between the scan and the
// signal: a pidfd holds on to one process, so its name is checked again once the pidfd is
// open, and only then is it signalled.
Target End(pid_t pid) {
  Target t;
  t.pid = pid;
  t.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (t.pidfd < 0) {
    if (errno == ESRCH) {
      return t;  // gone since the scan
    }
    // No pidfd on this kernel: a plain kill, right after the scan.
    if (kill(pid, SIGKILL) == 0) {
      t.state = Target::State::kSignalled;
    } else if (errno != ESRCH) {
      t.state = Target::State::kRefused;
      t.error = errno;
    }
    return t;
  }
  if (quellor::ProcessName("/proc", pid) != kProgram) {
    return t;  // its id now belongs to something else
  }
  if (syscall(SYS_pidfd_send_signal, t.pidfd, SIGKILL, nullptr, 0) == 0) {
    t.state = Target::State::kSignalled;
  } else if (errno != ESRCH) {
    t.state = Target::State::kRefused;
    t.error = errno;
  }
  return t;
}

// True once the signalled process has gone, waiting at most until `deadline`.
bool WaitGone(const Target& t, std::chrono::steady_clock::time_point deadline) {
  if (t.pidfd < 0) {
    return true;  // nothing to watch it with; SIGKILL cannot be refused once delivered
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd p{t.pidfd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) > 0;
}

}  // namespace

int main() {
  std::vector<Target> targets;
  for (pid_t pid : quellor::FindProcessesNamed(kProgram, getpid())) {
    targets.push_back(End(pid));
  }

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitForExitMs);
  bool any = false;
  for (const Target& t : targets) {
    switch (t.state) {
      case Target::State::kGone:
        break;
      case Target::State::kSignalled:
        any = true;
        if (WaitGone(t, deadline)) {
          std::printf("Ended %s (PID %d)\n", kProgram, static_cast<int>(t.pid));
        } else {
          std::printf("Sent %s (PID %d) the kill signal, but it has not ended yet\n", kProgram,
                      static_cast<int>(t.pid));
        }
        break;
      case Target::State::kRefused:
        any = true;
        std::printf("Could not end %s (PID %d): %s\n", kProgram, static_cast<int>(t.pid),
                    std::strerror(t.error));
        break;
    }
    if (t.pidfd >= 0) {
      close(t.pidfd);
    }
  }
  if (!any) {
    std::printf("No %s process is running.\n", kProgram);
  }

  if (isatty(STDIN_FILENO)) {
    std::printf("Press Enter to close.");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  return 0;
}
