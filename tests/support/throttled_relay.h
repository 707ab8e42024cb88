// ThrottledRelay: a TCP relay on a free loopback port in front of a server on another
// loopback port, for tests of a slow but live network path. It serves one connection at
// a time: what the client sends goes on at the rate the test sets (bytes a second, 0 for
// as fast as it comes), what the server sends goes back unthrottled. Its accepted
// sockets use a 1400-byte segment size and a 64 kB receive buffer, so the client's
// system sees what a slow network shows it: acknowledgements and window updates that
// trickle at the rate, not 64 kB loopback steps. One thread of its own, ended by the
// destructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

class ThrottledRelay {
 public:
  // Null (and the reason on stderr) when it cannot listen.
  static std::unique_ptr<ThrottledRelay> Start(int serverPort);
  ~ThrottledRelay();
  ThrottledRelay(const ThrottledRelay&) = delete;
  ThrottledRelay& operator=(const ThrottledRelay&) = delete;

  int port() const { return port_; }
  void SetRate(std::size_t bytesPerSecond) { rate_.store(bytesPerSecond); }
  // While blocked nothing goes on either way, as on a path that carries no packets: the
  // relay reads nothing (its system still takes what fits its receive buffer) and
  // writes nothing. Both sides stay connected.
  void SetBlocked(bool blocked) { blocked_.store(blocked); }
  // Bytes of the client forwarded to the server so far.
  std::uint64_t forwarded() const { return forwarded_.load(); }
  // The most the client had waiting in the relay's receive buffer, not yet forwarded.
  std::size_t largestBacklog() const { return largestBacklog_.load(); }

 private:
  ThrottledRelay() = default;
  void Run();
  // Relays one accepted client until either side closes or the relay stops.
  void Serve(int client);

  int listener_ = -1;
  int port_ = 0;
  int serverPort_ = 0;
  std::atomic<std::size_t> rate_{0};
  std::atomic<bool> blocked_{false};
  std::atomic<std::uint64_t> forwarded_{0};
  std::atomic<std::size_t> largestBacklog_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
