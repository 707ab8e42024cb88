/*
 * Answers HTTP requests on loopback from a table of pages and records what was asked and sent. The
 * constructor binds a port and starts the acceptor thread, which gives each connection a thread
 * running Answer(). Those threads and the test's calls share the page table, the request list and
 * the counters under mutex_, which is not held while sending. stopping_ is checked between short
 * socket waits, so the destructor can join every thread even when a peer has gone quiet.
 */
#include "support/page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Sends `size` bytes of `data`, waiting in short steps so that the server's end is seen
// while a peer that stopped reading holds the send back; adds what went out to `*sent`.
// False once the peer has gone or the server ends.
bool SendAll(int client,
             const char* data,
             std::size_t size,
             const std::atomic<bool>& stopping,
             std::size_t* sent) {
  // One send may take only part of the data, so the loop moves on by what was taken. A send that
  // times out gives EAGAIN, which just leads back to the check of `stopping`. MSG_NOSIGNAL turns a
  // closed peer into an error instead of a SIGPIPE that would end the test program.
  while (size > 0) {
    if (stopping.load())
      return false;
    ssize_t done = send(client, data, size, MSG_NOSIGNAL);
    if (done < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
    *sent += static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

PageServer::PageServer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The address has port 0, so the kernel picks a free port and getsockname() reads it back. Any
  // failure leaves port_ at 0, which ok() reports, and no acceptor is started.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd_, 32) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // The destructor's shutdown() makes accept4() fail, and this check then ends the thread.
        // An interrupted call or a connection dropped before it was accepted is no reason to stop.
        if (stopping_.load() || (errno != EINTR && errno != ECONNABORTED))
          return;
        continue;
      }
      // A blocked send or receive returns after 100 ms, so a connection thread notices stopping_
      // about that soon.
      timeval step{0, 100'000};
      setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof(step));
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof(step));
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, client] {
        Answer(client);
        close(client);
      });
    }
  });
}

// The order matters: stopping_ is set before shutdown() wakes the acceptor, and the acceptor is
// joined before the list is walked, as it could still add to it. The descriptor is closed last, so
// its number cannot be reused while accept4() may still be using it.
PageServer::~PageServer() {
  stopping_ = true;
  if (fd_ >= 0)
    shutdown(fd_, SHUT_RDWR);
  if (acceptor_.joinable())
    acceptor_.join();
  // No connection starts any more: the list is the acceptor's no longer.
  for (std::thread& connection : connections_)
    connection.join();
  if (fd_ >= 0)
    close(fd_);
}

void PageServer::Serve(const std::string& path, Page page) {
  std::lock_guard lock(mutex_);
  pages_[path] = std::move(page);
}

std::string PageServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> PageServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Compares the whole target as text, so "/report" also matches "/reports" and "/report?x=1".
bool PageServer::Asked(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  return std::any_of(requests_.begin(), requests_.end(),
                     [&](const std::string& target) { return target.rfind(prefix, 0) == 0; });
}

// Drops the query before comparing: "/a?x=1" counts for "/a", but "/a/b" does not.
int PageServer::Count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(
      requests_.begin(), requests_.end(),
      [&](const std::string& target) { return target.substr(0, target.find('?')) == path; }));
}

int PageServer::Ended(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = ended_.find(path);
  return found == ended_.end() ? 0 : found->second;
}

long long PageServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = sent_.find(path);
  return found == sent_.end() ? 0 : found->second;
}

// Reads up to the end of the headers, looks the page up and sends it; a request body is not looked
// at. A connection that ends before a full request line is known appears neither in Requests() nor
// in Ended().
void PageServer::Answer(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (stopping_.load() || request.size() > 65536)
      return;
    ssize_t got = recv(client, buffer, sizeof(buffer), 0);
    if (got == 0)
      return;
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      return;
    }
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // "GET /path?query HTTP/1.1"
  std::size_t from = request.find(' ');
  // For "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 characters
  // "/a?b=1" and the path is "/a".
  std::size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
  if (to == std::string::npos)
    return;
  std::string target = request.substr(from + 1, to - from - 1);
  std::string path = target.substr(0, target.find('?'));

  // However the answer ends, it is counted once it has.
  struct EndMark {
    // The destructor takes mutex_, so no return below may happen with that lock still held. It
    // runs after the last bytes were added to sent_, so a test that sees Ended() rise finds
    // BytesSent() complete for that answer.
    PageServer* server;
    std::string path;
    ~EndMark() {
      std::lock_guard lock(server->mutex_);
      ++server->ended_[path];
    }
  } endMark{this, path};

  Page page;
  bool found = false;
  {
    // The page is copied under the lock, so Serve() may replace it during the send and a slow peer
    // does not block the test's own calls.
    std::lock_guard lock(mutex_);
    requests_.push_back(target);
    auto it = pages_.find(path);
    if (it != pages_.end()) {
      page = it->second;
      found = true;
    }
  }
  if (!found) {
    page.type = "text/plain";
    page.body = "not here";
  }
  long long length = page.madeBytes ? page.madeBytes : static_cast<long long>(page.body.size());
  std::string head = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                     "\r\nContent-Type: " + page.type +
                     "\r\nContent-Length: " + std::to_string(length) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n" + page.headers + "\r\n";
  std::size_t headSent = 0;
  if (!SendAll(client, head.data(), head.size(), stopping_, &headSent))
    return;
  // Adds to sent_ even when the send was cut short. An ordinary body is counted in one go at its
  // end, a made one after each chunk, so its progress can be watched.
  auto sendBody = [&](const char* data, std::size_t size) {
    std::size_t sent = 0;
    bool whole = SendAll(client, data, size, stopping_, &sent);
    std::lock_guard lock(mutex_);
    sent_[path] += static_cast<long long>(sent);
    return whole;
  };
  if (!page.madeBytes) {
    sendBody(page.body.data(), page.body.size());
    return;
  }
  const std::string chunk(64 * 1024, 'v');
  for (long long left = page.madeBytes; left > 0;) {
    // The last chunk is cut to what is left, to match the announced length: 150000 bytes go out as
    // 65536, 65536 and 18928.
    std::size_t size = static_cast<std::size_t>(std::min<long long>(left, chunk.size()));
    if (!sendBody(chunk.data(), size))
      return;
    left -= static_cast<long long>(size);
  }
}
