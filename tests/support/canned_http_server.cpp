/*
 * Plays back a fixed list of replies, one per connection, from a single background thread. The
 * constructor binds and listens before it starts that thread, so clients can connect as soon as it
 * returns. The destructor must shut the socket down, join, and only then close the descriptor the
 * thread uses.
 */
#include "support/canned_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CannedHttpServer::CannedHttpServer(std::vector<std::string> replies)
    : replies_(std::move(replies)) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left at 0, so the kernel picks a free one and getsockname reads it back. On
  // failure no thread starts and port_ stays 0.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    for (std::size_t next = 0;; ++next) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        return;  // shut down
      ++connections_;
      std::string request;
      char buffer[1024];
      // Reads up to the blank line that ends the headers; a request body isn't waited for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0)
          break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // Connections beyond the list are closed without a reply. MSG_NOSIGNAL keeps a client that
      // has already gone from raising SIGPIPE.
      if (next < replies_.size())
        send(client, replies_[next].data(), replies_[next].size(), MSG_NOSIGNAL);
      close(client);
    }
  });
}

CannedHttpServer::~CannedHttpServer() {
  // Wakes the thread from its blocking accept4, which then fails and ends the loop.
  if (fd_ >= 0)
    shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable())
    thread_.join();
  if (fd_ >= 0)
    close(fd_);
}

std::string CannedHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}
