/*
 * Starts a program with its own argument list and an adjusted copy of the environment, then tracks
 * its end. Start gives the child's pid and, where available, a pidfd to the object; HasEnded
 * collects the exit status once and keeps it, and the destructor makes a last attempt to collect
 * it before closing the pidfd.
 */
#include "platform/process/spawned_process.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace platform {
namespace {

// "LANG=C" gives "LANG"; an entry without '=' is returned whole, since find then yields npos.
std::string NameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

// With "A=1" inherited and "A=2" among the changes, the inherited entry is left out and "A=2" is
// appended after the rest.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    for (const std::string& change : changes)
      replaced = replaced || NameOf(change) == NameOf(text);
    if (!replaced)
      environment.push_back(std::move(text));
  }
  environment.insert(environment.end(), changes.begin(), changes.end());
  return environment;
}

std::unique_ptr<SpawnedProcess> SpawnedProcess::Start(
    const std::string& program,
    const std::vector<std::string>& arguments,
    const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so they are taken only once argvText is
  // complete: growing the vector could move the strings. It must also outlive the spawn call. The
  // same holds for envText below.
  for (std::string& text : argvText)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText = EnvironmentWith(extraEnvironment);
  std::vector<char*> envp;
  for (std::string& text : envText)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  // Only standard input, output and error reach the child: no descriptor of this
  // process (lock files, sockets, the watcher's FIFO) may outlive it in the child.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return nullptr;
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, and takes the program as
  // a path without searching PATH.
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0)
    return nullptr;
  // The child has not been waited for yet, so its pid cannot have passed to another process, even
  // if it has already ended.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return std::unique_ptr<SpawnedProcess>(new SpawnedProcess(pid, pidfd < 0 ? -1 : pidfd));
}

SpawnedProcess::~SpawnedProcess() {
  HasEnded();
  if (pidfd_ >= 0)
    close(pidfd_);
}

bool SpawnedProcess::HasEnded() {
  // Once reaped, the pid may be given to another process, so a stored result must keep waitpid
  // from being called again.
  if (exitCode_)
    return true;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0)
    return false;
  if (done < 0) {
    exitCode_ = -1;  // reaped elsewhere; it has ended all the same
    return true;
  }
  // An exit with code 3 is stored as 3; an end by SIGKILL (9) is stored as 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace platform
