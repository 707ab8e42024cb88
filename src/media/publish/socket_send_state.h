// What the system knows of the sending side of a connected TCP socket (Linux).
#pragma once

#include <cstdint>
#include <optional>

struct SocketSendState {
  std::uint64_t acknowledged = 0;  // bytes the peer's system acknowledged so far
  std::uint64_t queued = 0;        // bytes in the socket not yet acknowledged
  std::uint64_t unsent = 0;        // of them, not sent yet (the peer's window is full)
};

// Empty when the socket gives no such counts (not TCP, or a system too old for them).
std::optional<SocketSendState> ReadSocketSendState(int fd);
