// CHttpConnect: one HTTP exchange of the request runner, either a text GET whose body
// comes back as bytes or a download into a local file, ending in one of the exchange
// statuses 1 to 4 that every client compares against. Lives on the runner's worker
// thread for one exchange; the transfer itself is the platform's (libcurl).
#pragma once

#include <atomic>
#include <string>

enum HttpStatus {
  HttpStatusOpenFailed = 1,  // empty or unusable address; also a connection that never ran
  HttpStatusSendFailed = 2,  // network failure: connect, send, reply or time-out; download
                             // without Content-Length
  HttpStatusBadReply = 3,    // status line without "200"; download: file not writable or
                             // a body of the wrong length
  HttpStatusOk = 4,          // "200" and the whole body read (written)
};

struct HttpTimeouts {
  long connectMs = 15000;
  long stallSeconds = 30;  // a transfer that moves nothing this long is a network failure
};

class CHttpConnect {
 public:
  // `cancel` (may be null, borrowed) abandons the exchange when raised.
  explicit CHttpConnect(HttpTimeouts timeouts = {}, const std::atomic<bool>* cancel = nullptr);

  // Text GET. `headerText` holds CR LF separated header lines; empty sends the default
  // block. Returns the whole body (zero bytes included) on status 4, else empty.
  std::string Get(const std::string& url, const std::string& headerText);

  // Download to `localPath` (missing folders are created). True only on status 4. A
  // body that ends short leaves the partial file behind.
  bool DownloadFile(const std::string& url, const std::string& localPath);

  int GetStatus() const { return status_; }

  // The default header block for `url`: Referer (host without port), Content-Type,
  // Accept and Connection lines.
  static std::string DefaultHeaders(const std::string& url);

 private:
  HttpTimeouts timeouts_;
  const std::atomic<bool>* cancel_;
  int status_ = HttpStatusOpenFailed;
};
