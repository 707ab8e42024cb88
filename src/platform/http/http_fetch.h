// One HTTP GET over libcurl, in the system's terms: the caller receives the head of
// the final reply (after redirects) and the body in chunks, and gets back how the
// exchange ended. Only addresses that name the http or https scheme are fetched, also
// when following a redirect; anything else (a bare host or number included) ends at
// once without a connection. https peers are verified
// against the system's certificate authorities, or those in the file named by
// VELTRANO_CA_FILE when that is set. Blocking: runs on the
// calling (worker) thread; the receiver is called on that thread and is borrowed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct HttpReplyHead {
  std::string statusLine;           // e.g. "HTTP/1.1 200 OK", without the line end
  int statusCode = -1;              // the code of the status line; -1 when it has none
  std::int64_t contentLength = -1;  // -1 when the reply announces none
};

// The three-digit code of a status line ("HTTP/1.1 404 Not Found" → 404), read from
// the code's place only, never from the reason text; -1 for anything else.
int StatusCodeOf(const std::string& statusLine);

class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // Once per exchange, before the first body byte (also for an empty body). Return
  // false to end the exchange here (HttpFetchResult::kStopped).
  virtual bool OnHead(const HttpReplyHead& head) = 0;
  // Each received piece of the body, zero bytes included. False ends the exchange.
  virtual bool OnBody(const char* data, std::size_t size) = 0;
};

enum class HttpFetchResult {
  kDone,          // the whole reply arrived
  kCannotStart,   // empty or malformed address, no scheme or one other than http/https,
                  // no handle
  kNoConnection,  // name lookup, connect or send failed, or no reply head arrived
  kTimedOut,      // connecting took too long, the transfer moved nothing for too long,
                  // or the whole exchange outlasted its limit
  kCutShort,      // the connection broke after the head, or the body ended before its length
  kStopped,       // the receiver asked to stop, or the cancel flag was raised
};

struct HttpFetchOptions {
  std::vector<std::string> headers;  // "Name: value" lines sent with the request
  std::string userAgent = "Http-connect";
  long connectTimeoutMs = 15000;
  long stallTimeoutSeconds = 30;  // a transfer that moves no byte for this long ends
  // The whole exchange (connecting included) ends after this long even while bytes
  // still trickle in; 0 sets no limit.
  long totalTimeoutSeconds = 0;
  // Raised by another thread to abandon the exchange (checked about once a second and
  // on every received piece). May be null.
  const std::atomic<bool>* cancel = nullptr;
};

HttpFetchResult HttpFetch(const std::string& url,
                          const HttpFetchOptions& options,
                          HttpReceiver& receiver);

}  // namespace platform
