#include "platform/http/http_fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}

// Everything the curl callbacks share for one exchange.
struct Exchange {
  HttpReceiver* receiver = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  HttpReplyHead head;  // of the reply being received (reset by each status line)
  bool headDelivered = false;
  bool receiverStopped = false;

  bool Cancelled() const { return cancel && cancel->load(); }

  bool DeliverHead() {
    headDelivered = true;
    if (!receiver->OnHead(head)) {
      receiverStopped = true;
      return false;
    }
    return true;
  }
};

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  std::string_view line = TrimLineEnd(std::string_view(data, bytes));
  // Every reply (an interim 1xx, a redirect that is followed, the final one) starts
  // with its status line; only the last one's head is handed on.
  if (StartsWithNoCase(line, "HTTP/")) {
    exchange->head = HttpReplyHead{};
    exchange->head.statusLine = std::string(line);
    exchange->head.statusCode = StatusCodeOf(exchange->head.statusLine);
  } else if (StartsWithNoCase(line, "content-length:")) {
    std::string value(line.substr(15));
    char* end = nullptr;
    const char* begin = value.c_str();
    while (*begin == ' ' || *begin == '\t')
      ++begin;
    long long length = std::strtoll(begin, &end, 10);
    bool digits = end != begin && std::isdigit(static_cast<unsigned char>(*begin));
    exchange->head.contentLength = (digits && length >= 0) ? length : -1;
  }
  return bytes;
}

std::size_t OnBodyPiece(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  if (exchange->Cancelled())
    return 0;
  if (!exchange->headDelivered && !exchange->DeliverHead())
    return 0;
  if (!exchange->receiver->OnBody(data, bytes)) {
    exchange->receiverStopped = true;
    return 0;
  }
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->Cancelled() ? 1 : 0;
}

HttpFetchResult ResultOf(CURLcode code, const Exchange& exchange) {
  if (exchange.receiverStopped || exchange.Cancelled())
    return HttpFetchResult::kStopped;
  switch (code) {
    case CURLE_OK:
      return HttpFetchResult::kDone;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
      return HttpFetchResult::kCannotStart;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFetchResult::kTimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return HttpFetchResult::kStopped;
    case CURLE_PARTIAL_FILE:
      return HttpFetchResult::kCutShort;
    default:
      return exchange.headDelivered ? HttpFetchResult::kCutShort : HttpFetchResult::kNoConnection;
  }
}

// "http://" or "https://" at the start, in any case.
bool HasWebScheme(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

}  // namespace

int StatusCodeOf(const std::string& statusLine) {
  // "HTTP/" version, one blank, three digits, then a blank or the end of the line.
  std::string_view line = statusLine;
  if (!StartsWithNoCase(line, "HTTP/"))
    return -1;
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4)
    return -1;
  std::string_view code = line.substr(blank + 1, 3);
  for (char c : code) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return -1;
  }
  if (line.size() > blank + 4 && line[blank + 4] != ' ')
    return -1;
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

HttpFetchResult HttpFetch(const std::string& url,
                          const HttpFetchOptions& options,
                          HttpReceiver& receiver) {
  // libcurl would guess a scheme for a bare value ("12" becomes http://12): an address
  // from a reply is fetched only when it says itself that it is a web address.
  if (!HasWebScheme(url))
    return HttpFetchResult::kCannotStart;
  InitCurlOnce();
  CurlEasy curl(curl_easy_init());
  if (!curl)
    return HttpFetchResult::kCannotStart;

  CurlList headers;
  for (const std::string& line : options.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown)
      return HttpFetchResult::kCannotStart;
    headers.release();
    headers.reset(grown);
  }

  Exchange exchange;
  exchange.receiver = &receiver;
  exchange.cancel = options.cancel;

  CURL* h = curl.get();
  // Addresses reach this point from service replies too: nothing but http and https
  // may be fetched, neither directly nor through a redirect.
  if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
    return HttpFetchResult::kCannotStart;
  // An installation with its own certificate authority names its file here; the
  // system's authorities are used otherwise.
  if (const char* caFile = std::getenv("VELTRANO_CA_FILE"); caFile && *caFile)
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
  if (options.totalTimeoutSeconds > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBodyPiece);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

  CURLcode code = curl_easy_perform(h);
  HttpFetchResult result = ResultOf(code, exchange);
  // A reply whose body never reached the body callback (empty, or cut before its first
  // byte): hand its head on now, so the receiver sees what the reply announced.
  if (!exchange.headDelivered && !exchange.head.statusLine.empty() &&
      (result == HttpFetchResult::kDone || result == HttpFetchResult::kCutShort)) {
    if (!exchange.DeliverHead() && result == HttpFetchResult::kDone)
      return HttpFetchResult::kStopped;
  }
  return result;
}

}  // namespace platform
