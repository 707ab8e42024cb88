// CannedHttpServer: a tiny HTTP server on loopback for replies the local course service
// cannot give (a status line of the test's own choosing, such as "HTTP/1.1 500 Error
// 200"): each connection, in order, reads one request and gets the next canned reply
// byte for byte, then is closed. Owned by the test thread; its one thread serves until
// the server is destroyed.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class CannedHttpServer {
 public:
  explicit CannedHttpServer(std::vector<std::string> replies);
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  // "http://127.0.0.1:port" followed by `path`.
  std::string Url(const std::string& path) const;
  // How many connections it has accepted so far.
  int Connections() const { return connections_.load(); }

 private:
  std::vector<std::string> replies_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};
