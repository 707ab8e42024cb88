// The named event "EnterRoomNotify": the room process signals it once it has entered
// the room, and the course-list process that started it watches for the signals. It
// is a FIFO of mode 0600 in the user's private runtime folder, so no other user can
// create, open or signal it; each signal is one byte, and the watcher can poll its
// descriptor together with the room process's end.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

// The FIFO's path, or nullopt without a private runtime folder.
std::optional<std::string> EnterRoomNotifyPath();

// Room-process side: signals the event once. False when no course-list process is
// watching (or the runtime folder or the FIFO is not the user's own).
bool SignalEnterRoomNotify();

// Course-list side: creates the event, not signalled (stale signals are dropped), and
// keeps it open until destroyed, when it is removed. Owned by the watcher thread.
class EnterRoomNotifyWatch {
 public:
  // Null when the event cannot be created.
  static std::unique_ptr<EnterRoomNotifyWatch> Create();
  ~EnterRoomNotifyWatch();
  EnterRoomNotifyWatch(const EnterRoomNotifyWatch&) = delete;
  EnterRoomNotifyWatch& operator=(const EnterRoomNotifyWatch&) = delete;

  // Readable while at least one signal waits.
  int descriptor() const { return fd_; }
  // Takes every waiting signal and returns how many there were (never blocks).
  int TakeSignals();

 private:
  EnterRoomNotifyWatch(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

}  // namespace platform
