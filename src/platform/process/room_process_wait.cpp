/*
 * Puts the watcher thread to sleep until the room process ends, signals or the wait is cancelled,
 * and gathers whatever happened into one result. Cancelling writes a byte into a pipe that is
 * never read, so its read end stays readable and later waits return at once too.
 */
#include "platform/process/room_process_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

WaitCanceller::WaitCanceller() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    readFd_ = fds[0];
    writeFd_ = fds[1];
  }
}

WaitCanceller::~WaitCanceller() {
  if (readFd_ >= 0)
    close(readFd_);
  if (writeFd_ >= 0)
    close(writeFd_);
}

void WaitCanceller::Cancel() {
  if (writeFd_ < 0)
    return;
  const char byte = 1;
  ssize_t ignored = write(writeFd_, &byte, 1);  // a full pipe is already cancelled
  (void)ignored;
}

RoomProcessWake WaitForRoomProcess(SpawnedProcess& process,
                                   EnterRoomNotifyWatch& notify,
                                   const WaitCanceller& canceller) {
  RoomProcessWake wake;
  for (;;) {
    pollfd fds[3] = {
        {notify.descriptor(), POLLIN, 0},
        {canceller.descriptor(), POLLIN, 0},
        {process.endDescriptor(), POLLIN, 0},
    };
    // Without a pidfd the end is noticed by looking every 100 ms.
    const bool hasPidfd = process.endDescriptor() >= 0;
    // The process entry is last in the array so that it can be left out by passing 2 instead of 3
    // when there is no pidfd.
    int ready = poll(fds, hasPidfd ? 3 : 2, hasPidfd ? -1 : 100);
    if (ready < 0 && errno != EINTR)
      ready = 0;
    wake.signals += notify.TakeSignals();
    if (process.HasEnded()) {
      // A signal may arrive between the first take and the process's end. Taking again after the
      // end is known adds it to this wake: two before and one in between give 3.
      wake.signals += notify.TakeSignals();
      wake.ended = true;
    }
    if (canceller.descriptor() < 0 || (fds[1].revents & POLLIN))
      wake.cancelled = true;
    // A time-out or an interrupted poll leaves all three unset, and the loop polls again.
    if (wake.signals > 0 || wake.ended || wake.cancelled)
      return wake;
  }
}

}  // namespace platform
