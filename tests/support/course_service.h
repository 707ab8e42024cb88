// CourseServiceFixture: the local course service (build/bin/veltrano-devservice) started
// for a test on a free loopback port, with its test controls: scenarios that make the
// next replies of a kind misbehave, the upgrade answer, and the logger lines and
// requests it received. Owned by the test thread; the service is killed on destruction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

class CourseServiceFixture {
 public:
  struct LoggerLine {
    std::string token, lessonId, username, message;
  };
  struct ReceivedRequest {
    std::string target;  // path and query as sent
    std::string referer;
  };

  // Starts the service; `rtmpUrl` is the base of the push addresses it hands out
  // (default rtmp://127.0.0.1:1935/live). Null (with the reason on stderr) when it
  // cannot start. The program is found beside the test binaries (../bin) or at
  // $VELTRANO_DEVSERVICE.
  // `extraArguments` go to the service as they are (e.g. --tls-cert/--tls-key: then
  // baseUrl() is https and the test controls below, which speak plain HTTP, do not work).
  static std::unique_ptr<CourseServiceFixture> Start(std::string rtmpUrl = "",
                                                     std::vector<std::string> extraArguments = {});
  ~CourseServiceFixture();

  // Ends the service (SIGTERM, then SIGKILL after 5 s): its port refuses connections.
  void Stop();
  // Starts it again on the same port and address with what it was started with; the
  // tokens it had issued stay valid, everything else starts afresh. False when it
  // cannot (the reason on stderr).
  bool Restart();

  // "http://127.0.0.1:port" (https with a certificate).
  const std::string& baseUrl() const { return baseUrl_; }
  // VELTRANO_SERVICE_URL, VELTRANO_WEB_URL and VELTRANO_DOWNLOAD_URL set to baseUrl(),
  // as "KEY=VALUE" entries for a child process's environment.
  std::vector<std::string> ServiceEnvironment() const;

  // The next `count` replies of `kind` ("login", "list", "entrance", "start", "end",
  // "sync", "logger", "upgrade", "download", "face", "picture", "page", "web", "any") do
  // `action`:
  // "code" (retCode = value, retMsg = message when given), "http" (status = value),
  // "drop", "invalid", "empty", "nolength", "body" (value is the body), "redirect" (a 302
  // to the address in value), "delay" (value in ms), "endless" (a chunked reply that
  // never ends), "drip" (64 KiB announced, one byte every value ms, default 500), "huge"
  // (value bytes in all, announced). False when the service did not accept it.
  bool SetScenario(const std::string& kind,
                   const std::string& action,
                   const std::string& value = "",
                   int count = 1,
                   const std::string& message = "");
  // The answer to the upgrade question; without url the answer carries none.
  bool SetUpgradeAnswer(const std::string& version, std::optional<std::string> url);
  // Forgets scenarios, logger lines and requests.
  bool Reset();

  std::vector<LoggerLine> LoggerLines();
  std::vector<ReceivedRequest> Requests();

  // Signs the demo account in and returns the token the service issued (empty on
  // failure), for tests that need a valid token without the program's login.
  std::string LoginToken();

  // A plain GET of `pathAndQuery` on the service; the body, and the HTTP status in
  // `status` (0 when there was no reply).
  std::string Get(const std::string& pathAndQuery, int* status = nullptr);

  // A demo account and its password, named in devservice/README.md.
  static constexpr char kDemoAccount[] = "13800138000";
  static constexpr char kDemoPassword[] = "123456";

 private:
  CourseServiceFixture() = default;
  // Starts the program with `argv` and waits for its address.
  bool Launch(std::vector<std::string> argv);

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ChildProcess> process_;
  std::vector<std::string> argv_;    // without the port
  std::vector<std::string> tokens_;  // "token:account" of every LoginToken()
  std::string baseUrl_;
  int port_ = 0;
};
