/*
 * Carries a countable event between two processes of one user through a FIFO. The watching side
 * makes the FIFO and holds it open for its lifetime; the signalling side opens it briefly, writes
 * one byte and closes it. Both derive the same path and put the descriptor they opened through the
 * same ownership test before using it.
 */
#include "platform/process/enter_room_notify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime_dir.h"

namespace platform {
namespace {

// The mask 077 covers every group and other permission bit: mode 0600 leaves 0 and passes, while
// 0620 leaves 020 and is refused.
bool IsOwnFifo(const struct stat& info) {
  return S_ISFIFO(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::string> EnterRoomNotifyPath() {
  std::optional<std::string> folder = UserRuntimeDir();
  if (!folder)
    return std::nullopt;
  return *folder + "/EnterRoomNotify.fifo";
}

bool SignalEnterRoomNotify() {
  std::optional<std::string> path = EnterRoomNotifyPath();
  if (!path)
    return false;
  // Non-blocking: with nobody watching the open fails (ENXIO) instead of hanging.
  int fd = open(path->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && IsOwnFifo(info);
  if (ok) {
    const char signal = 1;
    ssize_t written;
    do {
      written = write(fd, &signal, 1);
    } while (written < 0 && errno == EINTR);
    ok = written == 1;
  }
  close(fd);
  return ok;
}

std::unique_ptr<EnterRoomNotifyWatch> EnterRoomNotifyWatch::Create() {
  std::optional<std::string> path = EnterRoomNotifyPath();
  if (!path)
    return nullptr;
  // lstat looks at a symbolic link itself rather than its target, so a link at this path counts as
  // foreign and is removed.
  struct stat info {};
  if (lstat(path->c_str(), &info) == 0 && !IsOwnFifo(info)) {
    if (unlink(path->c_str()) != 0)
      return nullptr;
  }
  // EEXIST is accepted because a FIFO left by an earlier watcher can be used again; the check
  // after the open decides whether it qualifies.
  if (mkfifo(path->c_str(), 0600) != 0 && errno != EEXIST)
    return nullptr;
  // Read and write: the watcher then always counts as a writer itself, so the FIFO
  // never reports an end when a room process closes its side.
  int fd = open(path->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return nullptr;
  if (fstat(fd, &info) != 0 || !IsOwnFifo(info)) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<EnterRoomNotifyWatch> watch(new EnterRoomNotifyWatch(fd, *path));
  watch->TakeSignals();  // created not signalled
  return watch;
}

EnterRoomNotifyWatch::~EnterRoomNotifyWatch() {
  close(fd_);
  unlink(path_.c_str());
}

int EnterRoomNotifyWatch::TakeSignals() {
  int count = 0;
  char buffer[64];
  for (;;) {
    // One byte is one signal, so 130 waiting bytes are counted as 64 + 64 + 2, and the next read
    // fails with EAGAIN, which ends the loop.
    ssize_t got = read(fd_, buffer, sizeof(buffer));
    if (got > 0) {
      count += static_cast<int>(got);
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    return count;
  }
}

}  // namespace platform
