// LookUpHost: the addresses of a host for a TCP connection, found without holding the
// caller past a bound. The system's resolver may wait on a silent name server for tens
// of seconds, and the publishing thread must be able to stop within a moment; so a name
// is looked up on a thread of its own, which a caller that stops waiting (the bound has
// passed, or `abandon` says so) leaves to finish alone: that thread owns everything it
// touches. A numeric address is taken at once, on the caller's thread. Any thread.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct HostAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

// What looks a name up: the system's resolver in the program, a stand-in in tests. It
// runs on the lookup's own thread and may take as long as it likes.
using HostResolver = std::function<std::vector<HostAddress>(const std::string& host, int port)>;

// getaddrinfo for stream sockets; empty when the name is not known.
std::vector<HostAddress> ResolveWithSystem(const std::string& host, int port);

// The addresses of `host`, empty when it is not known, when `bound` passed first or when
// `abandon` (asked every 50 ms, may be empty) turned true first.
std::vector<HostAddress> LookUpHost(const std::string& host,
                                    int port,
                                    std::chrono::milliseconds bound,
                                    const std::function<bool()>& abandon,
                                    const HostResolver& resolver = ResolveWithSystem);
