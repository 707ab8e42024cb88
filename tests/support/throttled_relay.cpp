/*
 * Relays TCP bytes between one client and a local server while holding the client's direction to
 * an adjustable rate. Start binds the listener and hands it to a thread running Run, which accepts
 * clients one after another and passes each to Serve; Serve opens its own connection to the server
 * and copies both ways. The test talks to that thread through atomics, so a new rate or block
 * takes effect at a later turn of Serve's loop. The ports and the listener are set before the
 * thread starts, and the destructor joins the thread before it closes the listener.
 */
#include "support/throttled_relay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kSegmentBytes = 1400;
constexpr int kReceiveBufferBytes = 64 * 1024;
constexpr int kSliceMs = 20;  // how often the thread looks at the rate and the stop flag

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Writes all of `data`; false when the peer has gone.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would end the whole test
    // program.
    ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::unique_ptr<ThrottledRelay> ThrottledRelay::Start(int serverPort) {
  std::unique_ptr<ThrottledRelay> relay(new ThrottledRelay());
  relay->serverPort_ = serverPort;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  // From here the destructor closes the socket, also on the null returns below.
  relay->listener_ = fd;
  // Inherited by the accepted sockets; both must be set before listening.
  int segment = kSegmentBytes;
  setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  int buffer = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  // Port 0 lets the kernel pick a free port; getsockname then tells which one it was.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("ThrottledRelay: cannot listen");
    return nullptr;
  }
  relay->port_ = ntohs(address.sin_port);
  // The raw pointer stays valid: the object never moves, and its destructor joins the thread
  // first.
  relay->thread_ = std::thread([r = relay.get()] { r->Run(); });
  return relay;
}

ThrottledRelay::~ThrottledRelay() {
  stopping_.store(true);
  if (thread_.joinable())
    thread_.join();
  if (listener_ >= 0)
    close(listener_);
}

void ThrottledRelay::Run() {
  while (!stopping_.load()) {
    pollfd waiting{listener_, POLLIN, 0};
    // The short timeout brings the loop back to the stop flag when no client comes.
    if (poll(&waiting, 1, kSliceMs) != 1)
      continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      Serve(client);
      close(client);
    }
  }
}

void ThrottledRelay::Serve(int client) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(serverPort_);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0)
      close(server);
    return;
  }
  char buffer[16384];
  double allowance = 0;  // bytes of the client that may go on now
  auto last = std::chrono::steady_clock::now();
  while (!stopping_.load()) {
    std::size_t rate = rate_.load();
    auto now = std::chrono::steady_clock::now();
    // At a rate of 14000 a 20 ms turn adds 280 bytes and the savings end at 1401. The + 1 lets
    // rates below 10 reach a whole byte.
    double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    // At most a tenth of a second of the rate saved up, so a slow phase stays slow.
    allowance = rate ? std::min(allowance + elapsed * static_cast<double>(rate),
                                static_cast<double>(rate) / 10 + 1)
                     : static_cast<double>(sizeof buffer);
    if (blocked_.load()) {
      // Nothing is read or written; both sides stay connected.
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
      continue;
    }
    // With no allowance POLLIN is not asked for; waiting data would otherwise end each poll at
    // once and make the loop spin.
    bool mayRead = allowance >= 1;
    pollfd fds[2] = {{client, static_cast<short>(mayRead ? POLLIN : 0), 0}, {server, POLLIN, 0}};
    if (poll(fds, 2, kSliceMs) < 0)
      break;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = recv(server, buffer, sizeof buffer, 0);
      if (got <= 0 || !WriteAll(client, buffer, static_cast<std::size_t>(got)))
        break;
    }
    if (fds[0].revents & (POLLHUP | POLLERR) && !(fds[0].revents & POLLIN))
      break;
    if (mayRead && (fds[0].revents & POLLIN)) {
      // At least 1 because of mayRead, so a recv result of 0 can only mean that the client closed.
      std::size_t want = std::min(sizeof buffer, static_cast<std::size_t>(allowance));
      ssize_t got = recv(client, buffer, want, 0);
      if (got <= 0 || !WriteAll(server, buffer, static_cast<std::size_t>(got)))
        break;
      if (rate)
        allowance -= static_cast<double>(got);
      forwarded_.fetch_add(static_cast<std::uint64_t>(got));
    }
    int waiting = 0;
    if (ioctl(client, FIONREAD, &waiting) == 0 && waiting > 0) {
      std::size_t backlog = static_cast<std::size_t>(waiting);
      std::size_t largest = largestBacklog_.load();
      // A failed exchange reloads `largest`, so the comparison is made again with the current
      // value.
      while (backlog > largest && !largestBacklog_.compare_exchange_weak(largest, backlog)) {
      }
    }
  }
  close(server);
}
