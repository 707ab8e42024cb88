// A stand-in for the room process in the room-entry tests. It writes what it received
// (its arguments, one a line, then "token=" and the token from its environment, then
// whether the descriptor VT_PROBE_CHECK_FD was handed down to it) to the
// file named by VT_PROBE_OUT, signals "EnterRoomNotify" VT_PROBE_SIGNALS times, waits
// until the file VT_PROBE_RELEASE exists (when that is set; it removes it then), and ends
// with code 7.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/room_command_line.h"
#include "platform/process/enter_room_notify.h"

int main(int argc, char** argv) {
  // Checked first, before this program opens anything of its own.
  const char* checkFd = std::getenv("VT_PROBE_CHECK_FD");
  const bool inherited =
      checkFd && std::filesystem::exists(std::string("/proc/self/fd/") + checkFd);
  const char* out = std::getenv("VT_PROBE_OUT");
  if (out) {
    std::ofstream file(out);
    for (int i = 1; i < argc; ++i)
      file << argv[i] << "\n";
    const char* token = std::getenv(kRoomTokenEnv);
    file << "token=" << (token ? token : "<none>") << "\n";
    if (checkFd)
      file << "fd " << checkFd << (inherited ? " inherited" : " closed") << "\n";
  }
  const char* signals = std::getenv("VT_PROBE_SIGNALS");
  for (int i = 0, n = signals ? std::atoi(signals) : 0; i < n; ++i) {
    if (!platform::SignalEnterRoomNotify())
      return 3;
  }
  if (const char* release = std::getenv("VT_PROBE_RELEASE")) {
    while (!std::filesystem::exists(release))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::remove(release);  // tells the test it was seen
  }
  return 7;
}
