/*
 * Resolves a host within a time limit by running the resolver on a detached thread and waiting on
 * a shared result. Numeric addresses skip the thread, since parsing them asks no name server. The
 * caller polls for completion, abandonment and the deadline, and an empty list stands for all
 * failures alike.
 */
#include "media/publish/host_lookup.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::vector<HostAddress> Resolve(const std::string& host, int port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  std::vector<HostAddress> addresses;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return addresses;
  for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
    // Keeps the copy below within the bounds of HostAddress.
    if (candidate->ai_addrlen > sizeof(sockaddr_storage))
      continue;
    HostAddress address;
    std::memcpy(&address.address, candidate->ai_addr, candidate->ai_addrlen);
    address.length = candidate->ai_addrlen;
    address.family = candidate->ai_family;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

// One lookup's result, shared by the caller and the lookup's thread: whichever of them
// lets go last frees it.
struct PendingLookup {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::vector<HostAddress> addresses;
};

}  // namespace

std::vector<HostAddress> ResolveWithSystem(const std::string& host, int port) {
  return Resolve(host, port, 0);
}

std::vector<HostAddress> LookUpHost(const std::string& host,
                                    int port,
                                    std::chrono::milliseconds bound,
                                    const std::function<bool()>& abandon,
                                    const HostResolver& resolver) {
  std::vector<HostAddress> numeric = Resolve(host, port, AI_NUMERICHOST);
  if (!numeric.empty())
    return numeric;
  auto pending = std::make_shared<PendingLookup>();
  try {
    // Everything is captured by value, because the caller may have returned, and its arguments
    // gone, before the resolver finishes.
    std::thread([pending, host, port, resolver] {
      // The slow call runs without the lock, so the waiting caller can keep waking to check its
      // deadline.
      std::vector<HostAddress> addresses = resolver(host, port);
      {
        std::lock_guard guard(pending->lock);
        pending->addresses = std::move(addresses);
        pending->done = true;
      }
      pending->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return {};  // no thread to be had: the host is as good as unknown
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::unique_lock guard(pending->lock);
  while (!pending->done) {
    // Asked with the lock held, before each wait but not once the result is in.
    if (abandon && abandon())
      return {};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return {};
    // Waits at most 50 ms at a time, and less near the end: a 120 ms bound gives waits of about
    // 50, 50 and 20 ms.
    pending->finished.wait_for(guard, std::min<std::chrono::steady_clock::duration>(
                                          std::chrono::milliseconds(50), deadline - now));
  }
  // Once done is set the thread no longer touches the list, so it can be moved out.
  return std::move(pending->addresses);
}
