/*
 * Listens on a loopback port picked by the system, while a thread accepts connections and keeps
 * their descriptors without reading. What clients send therefore piles up in the kernel, where
 * unread() counts it.
 */
#include "support/silent_peer.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

SilentPeer::SilentPeer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0, which lets the system choose; getsockname reads the choice back.
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 8);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    // Ends when the destructor shuts the listener down.
    for (;;) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        return;
      std::lock_guard guard(lock_);
      clients_.push_back(client);
      accepted_.fetch_add(1);
    }
  });
}

SilentPeer::~SilentPeer() {
  // Wakes the blocked accept4. The listener is closed only after the join, so the thread cannot
  // use a reused descriptor number.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  for (int client : clients_)
    close(client);
}

int SilentPeer::unread() const {
  std::lock_guard guard(lock_);
  int total = 0;
  for (int client : clients_) {
    int waiting = 0;
    if (ioctl(client, FIONREAD, &waiting) == 0)
      total += waiting;
  }
  return total;
}
