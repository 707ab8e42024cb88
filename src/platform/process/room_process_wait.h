// Waiting on a started room process: one poll over its end, the "EnterRoomNotify"
// event and a cancel switch, so the watcher thread wakes for whichever comes first and
// its owner can end the wait when it goes away. Used by the watcher thread only;
// Cancel() from any thread.
#pragma once

#include "platform/process/enter_room_notify.h"
#include "platform/process/spawned_process.h"

namespace platform {

class WaitCanceller {
 public:
  WaitCanceller();
  ~WaitCanceller();
  WaitCanceller(const WaitCanceller&) = delete;
  WaitCanceller& operator=(const WaitCanceller&) = delete;

  // Wakes every current and later wait at once. Thread-safe.
  void Cancel();
  int descriptor() const { return readFd_; }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

struct RoomProcessWake {
  int signals = 0;     // "EnterRoomNotify" signals taken
  bool ended = false;  // the process has ended (and is reaped)
  bool cancelled = false;
};

// Blocks until at least one of the three happened. Signals that arrived before the
// end are always counted in the same wake as the end.
RoomProcessWake WaitForRoomProcess(SpawnedProcess& process,
                                   EnterRoomNotifyWatch& notify,
                                   const WaitCanceller& canceller);

}  // namespace platform
