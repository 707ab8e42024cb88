/*
 * Runs the course service as a child process for a test and talks to it over plain HTTP on
 * loopback. Start() keeps the arguments without a port in argv_, lets Launch() start the program
 * and read its address from the log, and takes port_ from that address. Restart() needs all of
 * this: it stops the child, then launches the same arguments with the known port and the tokens
 * LoginToken() gathered. The test controls are GET requests through Get(): the setters go by
 * status 200, the readers split the reply into lines and fields with Records().
 */
#include "support/course_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "service/service_addresses.h"

namespace {

// A non-empty environment value wins. Otherwise the path is worked out from the running
// executable, not the working folder: a test at /x/build/tests/t gives
// /x/build/bin/veltrano-devservice.
std::string DevserviceProgram() {
  if (const char* path = std::getenv("VELTRANO_DEVSERVICE"); path && *path)
    return path;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / ".." / "bin" / "veltrano-devservice").lexically_normal().string();
}

// Turns each "%" followed by two hex digits into one byte and copies everything else as it is:
// "a%20b" becomes "a b", while "50%" and "%zz" stay unchanged. A "+" is not turned into a blank.
std::string Decode(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() &&
        std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// One record per line, one field between blanks. Decoding comes after the split, so an encoded
// blank stays inside its field. Two blanks in a row give an empty field between them, which keeps
// later fields in their places; an empty text gives no records.
std::vector<std::vector<std::string>> Records(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      std::size_t blank = line.find(' ', start);
      // On the last field `blank` is npos, so the count is huge and substr() stops at the end of
      // the line.
      fields.push_back(Decode(line.substr(start, blank - start)));
      if (blank == std::string::npos)
        break;
      start = blank + 1;
    }
    records.push_back(std::move(fields));
  }
  return records;
}

}  // namespace

std::unique_ptr<CourseServiceFixture> CourseServiceFixture::Start(
    std::string rtmpUrl,
    std::vector<std::string> extraArguments) {
  std::unique_ptr<CourseServiceFixture> fixture(new CourseServiceFixture());
  fixture->folder_ = std::make_unique<TempDir>();
  fixture->argv_ = {DevserviceProgram()};
  if (!rtmpUrl.empty()) {
    fixture->argv_.push_back("--rtmp-url");
    fixture->argv_.push_back(rtmpUrl);
  }
  fixture->argv_.insert(fixture->argv_.end(), extraArguments.begin(), extraArguments.end());
  // Port 0 goes only into this copy. argv_ must stay without a port, because Restart() adds the
  // one that was really used.
  std::vector<std::string> argv = fixture->argv_;
  argv.insert(argv.end(), {"--port", "0"});
  if (!fixture->Launch(argv))
    return nullptr;
  fixture->port_ = std::atoi(fixture->baseUrl_.substr(fixture->baseUrl_.rfind(':') + 1).c_str());
  return fixture;
}

// Expects no earlier child to be running, since it would still hold the port that Restart() asks
// for. baseUrl_ changes only on success.
bool CourseServiceFixture::Launch(std::vector<std::string> argv) {
  const std::string output = folder_->Sub("devservice.log");
  process_ = ChildProcess::Start(argv, {}, output);
  if (!process_)
    return false;
  const std::string marker = "Listening on ";
  std::string baseUrl;
  bool ready = WaitUntil(
      [&] {
        std::string text = ReadFile(output);
        std::size_t at = text.find(marker);
        // The address counts only once its line break is in the log, or a half-written port could
        // be taken. A child that has ended also ends the wait, by returning true with baseUrl
        // still empty; the check after the wait treats that as a failure and prints the log.
        if (at == std::string::npos || text.find('\n', at) == std::string::npos)
          return !process_->Running();
        std::size_t begin = at + marker.size();
        baseUrl = text.substr(begin, text.find('\n', at) - begin);
        return true;
      },
      std::chrono::seconds(20));
  if (!ready || baseUrl.empty()) {
    std::fprintf(stderr, "course service did not start: %s\n", ReadFile(output).c_str());
    return false;
  }
  baseUrl_ = baseUrl;
  return true;
}

// Does nothing when no child is held, so it may be called twice. The second wait collects the
// child after SIGKILL; if SIGTERM was enough, it returns the stored result at once.
void CourseServiceFixture::Stop() {
  if (!process_)
    return;
  process_->Kill(SIGTERM);
  if (!process_->WaitFor(std::chrono::seconds(5)))
    process_->Kill(SIGKILL);
  process_->WaitFor(std::chrono::seconds(5));
  process_.reset();
}

bool CourseServiceFixture::Restart() {
  Stop();
  std::vector<std::string> argv = argv_;
  argv.insert(argv.end(), {"--port", std::to_string(port_)});
  for (const std::string& token : tokens_)
    argv.insert(argv.end(), {"--token", token});
  return Launch(argv);
}

// Members go in reverse order of declaration: process_ ends the child before folder_ removes the
// folder holding its log.
CourseServiceFixture::~CourseServiceFixture() = default;

std::vector<std::string> CourseServiceFixture::ServiceEnvironment() const {
  return {"VELTRANO_SERVICE_URL=" + baseUrl_, "VELTRANO_WEB_URL=" + baseUrl_,
          "VELTRANO_DOWNLOAD_URL=" + baseUrl_};
}

std::string CourseServiceFixture::Get(const std::string& pathAndQuery, int* status) {
  if (status)
    *status = 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request =
        "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // The request has to go out in a single send; a partial one is treated like no reply. Reading
    // then goes on until the connection ends, which is why the request asks for "Connection:
    // close".
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  // Without the blank line that ends the headers there is no usable reply: the body is empty and
  // `status` keeps the 0 set at the top.
  std::size_t bodyStart = reply.find("\r\n\r\n");
  if (bodyStart == std::string::npos)
    return {};
  // The code follows the first blank: in "HTTP/1.1 200 OK" atoi() starts at "200" and stops at the
  // next blank.
  if (status) {
    std::size_t blank = reply.find(' ');
    *status = blank == std::string::npos ? 0 : std::atoi(reply.c_str() + blank + 1);
  }
  return reply.substr(bodyStart + 4);
}

bool CourseServiceFixture::SetScenario(const std::string& kind,
                                       const std::string& action,
                                       const std::string& value,
                                       int count,
                                       const std::string& message) {
  // Stays 0 when no reply comes, so an unreachable service reads as a refusal.
  int status = 0;
  Get("/admin/scenario?kind=" + EncodeQueryValue(kind) + "&action=" + EncodeQueryValue(action) +
          "&value=" + EncodeQueryValue(value) + "&count=" + std::to_string(count) +
          "&message=" + EncodeQueryValue(message),
      &status);
  return status == 200;
}

bool CourseServiceFixture::SetUpgradeAnswer(const std::string& version,
                                            std::optional<std::string> url) {
  int status = 0;
  std::string query = "/admin/upgrade?version=" + EncodeQueryValue(version);
  // No url leaves the parameter out altogether, while an empty one is still sent as "&url=".
  if (url)
    query += "&url=" + EncodeQueryValue(*url);
  Get(query, &status);
  return status == 200;
}

bool CourseServiceFixture::Reset() {
  int status = 0;
  Get("/admin/reset", &status);
  return status == 200;
}

std::vector<CourseServiceFixture::LoggerLine> CourseServiceFixture::LoggerLines() {
  std::vector<LoggerLine> lines;
  for (auto& fields : Records(Get("/admin/logger?format=lines"))) {
    // Pads a short record with empty fields and drops extra ones, so the four indexes below always
    // exist.
    fields.resize(4);
    lines.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return lines;
}

std::vector<CourseServiceFixture::ReceivedRequest> CourseServiceFixture::Requests() {
  std::vector<ReceivedRequest> requests;
  for (auto& fields : Records(Get("/admin/requests?format=lines"))) {
    fields.resize(2);
    requests.push_back({fields[0], fields[1]});
  }
  return requests;
}

// Takes the text between the token key and the next quote, without parsing the JSON. Each token
// found is also remembered with its account, so that Restart() can hand it to the new process; a
// failed login remembers nothing.
std::string CourseServiceFixture::LoginToken() {
  // The MD5 of the demo password.
  std::string reply =
      Get("/web/main/member/login_by_tool?account=13800138000"
          "&pass=e10adc3949ba59abbe56e057f20f883e&version=1.1.0.28");
  const std::string key = "\"token\":\"";
  std::size_t at = reply.find(key);
  if (at == std::string::npos)
    return {};
  at += key.size();
  std::string token = reply.substr(at, reply.find('"', at) - at);
  tokens_.push_back(token + ":" + kDemoAccount);
  return token;
}
