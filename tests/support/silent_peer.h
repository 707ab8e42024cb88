// SilentPeer: a TCP listener on a free loopback port that accepts every connection and
// never reads or answers, as a host does whose service hangs (or a hostile one). The
// connections stay open until it is destroyed. One thread of its own; the rest may be
// called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SilentPeer {
 public:
  SilentPeer();
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  int port() const { return port_; }
  // How many connections it has accepted.
  int accepted() const { return accepted_.load(); }
  // Bytes the clients sent that lie unread (a client that sent its first handshake
  // message and now waits for the answer).
  int unread() const;

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  mutable std::mutex lock_;  // guards clients_
  std::vector<int> clients_;
  std::thread acceptor_;
};
