/*
 * Runs one HTTP exchange through platform::HttpFetch and reduces its outcome to one exchange
 * status. Get collects the body in a TextReceiver, DownloadFile streams it into a FileReceiver;
 * both receivers check the head first and refuse a reply by returning false. The fetch result
 * alone does not say why a transfer stopped, so the final status combines it with what the
 * receiver recorded. Each call resets the status before doing anything else.
 */
#include "service/http_exchange.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file_util.h"
#include "platform/http/http_fetch.h"

namespace {

// The host of an address: after any "scheme://", up to the first "/", "?" or "#",
// without user information and port.
std::string HostOf(const std::string& url) {
  std::string rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string::npos)
    rest = rest.substr(scheme + 3);
  // The path goes first, so an "@" or ":" inside it is not taken for user information or a port.
  // Without a delimiter, npos keeps the whole text.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos)
    rest = rest.substr(at + 1);
  // A bracketed address contains colons itself, so it is cut after "]" instead. If "]" is missing,
  // npos + 1 wraps to 0 and the host is empty.
  if (!rest.empty() && rest.front() == '[')  // [v6 address]:port
    return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

// Splits at LF, drops one CR before it and skips empty lines, so the blank line that closes the
// default block does not become a header: "A: 1\r\n\r\n" gives the single line "A: 1".
std::vector<std::string> HeaderLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Success is the code 200 itself: a reason text that merely contains "200" (as in
// "500 Error 200") is no success.
bool IsOkStatus(const platform::HttpReplyHead& head) {
  return head.statusCode == 200;
}

platform::HttpFetchOptions OptionsFor(const std::string& url,
                                      const std::string& headerText,
                                      const HttpTimeouts& timeouts,
                                      long totalSeconds,
                                      const std::atomic<bool>* cancel) {
  platform::HttpFetchOptions options;
  options.headers =
      HeaderLines(headerText.empty() ? HttpExchange::DefaultHeaders(url) : headerText);
  options.connectTimeoutMs = timeouts.connectMs;
  options.stallTimeoutSeconds = timeouts.stallSeconds;
  options.totalTimeoutSeconds = totalSeconds;
  options.cancel = cancel;
  return options;
}

// Gathers a text reply in memory and records why it was refused, which Get reads after the fetch.
class TextReceiver : public platform::HttpReceiver {
 public:
  bool OnHead(const platform::HttpReplyHead& head) override {
    headSeen = true;
    ok = IsOkStatus(head);
    // A negative length, meaning none was announced, passes here, which is why OnBody counts the
    // bytes again.
    if (ok && head.contentLength > kMaxReplyBytes)
      tooLarge = true;
    return ok && !tooLarge;
  }
  bool OnBody(const char* data, std::size_t size) override {
    // Tested before appending, so the body cannot grow past kMaxReplyBytes.
    if (static_cast<std::int64_t>(body.size() + size) > kMaxReplyBytes) {
      tooLarge = true;
      return false;
    }
    body.append(data, size);
    return true;
  }
  bool headSeen = false;
  bool ok = false;
  bool tooLarge = false;
  std::string body;
};

// Streams a download to disk. `status` holds what to report if the transfer breaks off at this
// point, so it changes as the head is checked.
class FileReceiver : public platform::HttpReceiver {
 public:
  // Pictures are the user's own cache, readable by nobody else.
  explicit FileReceiver(const std::string& path) : path_(path), file_(path, 0600) {}

  bool OnHead(const platform::HttpReplyHead& head) override {
    headSeen = true;
    if (!IsOkStatus(head)) {
      status = HttpStatusBadReply;
      return false;
    }
    // Without an announced length a complete file could not be told from a truncated one.
    if (head.contentLength < 0) {
      status = HttpStatusSendFailed;
      return false;
    }
    status = HttpStatusBadReply;  // from here on, anything short of a whole file
    if (head.contentLength > kMaxDownloadBytes)
      return false;
    expected = head.contentLength;
    // A folder error is not reported on its own; the result of Open decides.
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty())
      std::filesystem::create_directories(folder, ignored);
    return file_.Open();
  }

  // With 1000 bytes expected and 900 written, a block of 200 is refused whole, since 1100 exceeds
  // 1000.
  bool OnBody(const char* data, std::size_t size) override {
    // More than announced is as wrong as less; nothing past the length is kept.
    if (written + static_cast<std::int64_t>(size) > expected || !file_.Write(data, size))
      return false;
    written += static_cast<std::int64_t>(size);
    return true;
  }

  // The file takes its final name when the whole announced body arrived.
  bool Finish(bool transferDone) {
    // Commit runs only after both other tests pass. Until a head is accepted `expected` is -1
    // while `written` is 0, so such a receiver cannot commit.
    if (transferDone && written == expected && file_.Commit(false))
      return true;
    file_.Discard();
    return false;
  }

  bool headSeen = false;
  int status = HttpStatusSendFailed;
  std::int64_t expected = -1;
  std::int64_t written = 0;

 private:
  std::string path_;
  platform::ReplacingFile file_;
};

}  // namespace

HttpExchange::HttpExchange(HttpTimeouts timeouts, const std::atomic<bool>* cancel)
    : timeouts_(timeouts), cancel_(cancel) {}

std::string HttpExchange::DefaultHeaders(const std::string& url) {
  return "Referer: " + HostOf(url) +
         "\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Accept: */*\r\n"
         "Connection: Keep-Alive\r\n"
         "\r\n";
}

std::string HttpExchange::Get(const std::string& url, const std::string& headerText) {
  // Set first, so an empty address returns with this status and not that of an earlier exchange.
  status_ = HttpStatusOpenFailed;
  if (url.empty())
    return {};
  TextReceiver receiver;
  auto result = platform::HttpFetch(
      url, OptionsFor(url, headerText, timeouts_, timeouts_.replySeconds, cancel_), receiver);
  // Checked before the fetch result: a reply the receiver refused would otherwise fall under
  // kStopped and count as a network failure.
  if ((receiver.headSeen && !receiver.ok) || receiver.tooLarge) {
    status_ = HttpStatusBadReply;
    return {};
  }
  switch (result) {
    case platform::HttpFetchResult::kDone:
      status_ = HttpStatusOk;
      return std::move(receiver.body);
    case platform::HttpFetchResult::kCannotStart:
      status_ = HttpStatusOpenFailed;
      return {};
    case platform::HttpFetchResult::kStopped:  // the runner is stopping
    case platform::HttpFetchResult::kNoConnection:
    case platform::HttpFetchResult::kTimedOut:
    case platform::HttpFetchResult::kCutShort:
      // A reply that broke off is not a reply: a truncated body is never handed on as a
      // success, it counts as a network failure like a time-out.
      status_ = HttpStatusSendFailed;
      return {};
  }
  return {};
}

bool HttpExchange::DownloadFile(const std::string& url, const std::string& localPath) {
  status_ = HttpStatusOpenFailed;
  if (url.empty() || localPath.empty())
    return false;
  FileReceiver receiver(localPath);
  auto result = platform::HttpFetch(
      url, OptionsFor(url, "", timeouts_, timeouts_.downloadSeconds, cancel_), receiver);
  // Called for every result, so the file is either committed or discarded before the status is
  // chosen.
  const bool whole = receiver.Finish(result == platform::HttpFetchResult::kDone);
  switch (result) {
    case platform::HttpFetchResult::kDone:
      // A finished transfer still fails when the byte count differs from the announced length or
      // the commit fails.
      status_ = whole ? HttpStatusOk : HttpStatusBadReply;
      break;
    case platform::HttpFetchResult::kCannotStart:
      status_ = HttpStatusOpenFailed;
      break;
    case platform::HttpFetchResult::kNoConnection:
    case platform::HttpFetchResult::kTimedOut:
      status_ = HttpStatusSendFailed;
      break;
    case platform::HttpFetchResult::kCutShort:
      // Breaking off after 600 of 1000 bytes gives HttpStatusBadReply, set once the head was
      // accepted; with no head seen it is a network failure.
      status_ = receiver.headSeen ? receiver.status : HttpStatusSendFailed;
      break;
    case platform::HttpFetchResult::kStopped:
      // Two causes end here: a raised cancel flag, which takes precedence, or a refusal by the
      // receiver, whose own status then applies.
      status_ = (cancel_ && cancel_->load()) ? HttpStatusSendFailed : receiver.status;
      break;
  }
  return status_ == HttpStatusOk;
}
