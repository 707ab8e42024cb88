// HttpExchange: one HTTP exchange of the request runner, either a text GET whose body
// comes back as bytes or a download into a local file, ending in one of the exchange
// statuses 1 to 4 that every client compares against. Lives on the runner's worker
// thread for one exchange; the transfer itself is the platform's (libcurl).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum HttpStatus {
  HttpStatusOpenFailed = 1,  // empty or unusable address (anything but http:// or
                             // https://); also a connection that never ran
  HttpStatusSendFailed = 2,  // network failure: connect, send, reply or time-out; download
                             // without Content-Length
  HttpStatusBadReply = 3,    // status code other than 200; a body larger than its limit;
                             // download: file not writable or a body of the wrong length
  HttpStatusOk = 4,          // code 200 and the whole body read (written)
};

// The most a text reply may hold. The service's JSON replies are a few kilobytes (a
// long course list some tens); a reply past this is broken or hostile and would only
// grow the process.
inline constexpr std::int64_t kMaxReplyBytes = 8 * 1024 * 1024;
// The most a downloaded file may hold: course covers and page pictures are well under
// a few megabytes, the network test file is 6 MB.
inline constexpr std::int64_t kMaxDownloadBytes = 32 * 1024 * 1024;

struct HttpTimeouts {
  long connectMs = 15000;
  long stallSeconds = 30;  // a transfer that moves nothing this long is a network failure
  // The whole exchange may last this long, however slowly its bytes keep coming; past
  // it, a network failure. A text reply arrives in well under a second; a minute
  // leaves room for a poor link without letting one drip-fed reply hold up the reports
  // queued behind it for long.
  long replySeconds = 60;
  // A download of kMaxDownloadBytes still fits in five minutes at about 110 KB/s.
  long downloadSeconds = 300;
};

class HttpExchange {
 public:
  // `cancel` (may be null, borrowed) abandons the exchange when raised.
  explicit HttpExchange(HttpTimeouts timeouts = {}, const std::atomic<bool>* cancel = nullptr);

  // Text GET. `headerText` holds CR LF separated header lines; empty sends the default
  // block. Returns the whole body (zero bytes included) on status 4, else empty. A body
  // of more than kMaxReplyBytes ends the exchange with status 3.
  std::string Get(const std::string& url, const std::string& headerText);

  // Download to `localPath` (missing folders are created). True only on status 4. The
  // body goes into a temporary file beside `localPath` that replaces it only once whole:
  // on any failure (a body cut short, longer than announced or than kMaxDownloadBytes)
  // the temporary file is removed and a file already at `localPath` stays as it was.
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
