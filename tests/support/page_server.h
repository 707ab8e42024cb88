// PageServer: a small HTTP server on loopback that serves pages of the test's own by
// path, for a browser under test: each page's type, extra header lines and body, or a
// body of many bytes made while it is sent (a download that would fill a disk). Every
// connection is served on a thread of its own, one answer each, then closed. Pages
// report what they saw by asking for a path of their own ("/report?..."), which the
// test reads back from Requests(). Owned by the test thread; pages may be added while it
// serves; the destructor ends every connection and joins its thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PageServer {
 public:
  struct Page {
    std::string type = "text/html; charset=utf-8";
    std::string headers;  // extra header lines, each ending in "\r\n"
    std::string body;
    // When not 0: the body is this many bytes (announced), made as they are sent.
    long long madeBytes = 0;
  };

  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // False when the server could not listen.
  bool ok() const { return port_ != 0; }
  // Serves `page` at `path` (without the query); other paths answer 404.
  void Serve(const std::string& path, Page page);
  // "http://127.0.0.1:port" followed by `path`.
  std::string Url(const std::string& path) const;
  // The target (path and query) of every request so far, in order of arrival.
  std::vector<std::string> Requests() const;
  // Whether a request whose target starts with `prefix` has arrived.
  bool Asked(const std::string& prefix) const;
  // How many requests of `path` have arrived.
  int Count(const std::string& path) const;
  // How many answers to `path` have ended: sent whole, or cut short by the peer.
  int Ended(const std::string& path) const;
  // Body bytes sent so far for `path` over all its requests.
  long long BytesSent(const std::string& path) const;

 private:
  void Answer(int client);

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // guards what follows
  std::map<std::string, Page> pages_;
  std::vector<std::string> requests_;
  std::map<std::string, long long> sent_;
  std::map<std::string, int> ended_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};
