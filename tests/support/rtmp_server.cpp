/*
 * Runs the server script as a child and follows it through files in the temporary folder: its
 * output shows when it is up, and its pid file names the process to freeze. Start() picks the port
 * once; Launch() reuses port, folder and options, which is why Restart() comes back at the same
 * address. Stop() is the common way down for Restart() and the destructor.
 */
#include "support/rtmp_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The script of the source tree the tests were built from.
std::string ScriptPath() {
  // The environment variable wins over the path compiled in.
  if (const char* path = std::getenv("VELTRANO_RTMP_SERVER_SCRIPT"))
    return path;
  return (std::filesystem::path(VT_SOURCE_DIR) / "devservice" / "rtmp-server.sh").string();
}

// One connection attempt on loopback, closed at once; nothing is sent.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<RtmpServer> RtmpServer::Start(Options options) {
  std::unique_ptr<RtmpServer> server(new RtmpServer());
  server->options_ = options;
  server->port_ = FreeTcpPort();
  if (!server->Launch())
    return nullptr;
  return server;
}

bool RtmpServer::Launch() {
  const std::string out = dir_.Sub("server.out");
  // After a restart the old output would still hold the URL, and the wait below would end before
  // the new server listens.
  std::remove(out.c_str());
  std::vector<std::string> argv = {"/bin/bash",           ScriptPath(), "--port",
                                   std::to_string(port_), "--dir",      dir_.path()};
  if (options_.append)
    argv.push_back("--append");
  server_ = ChildProcess::Start(argv, {}, out);
  if (!server_)
    return false;
  // The script prints its URL only once nginx listens; the port answering is the same sign.
  bool up = WaitUntil([&] { return ReadFile(out).find("rtmp://") != std::string::npos; },
                      std::chrono::seconds(10));
  // Checks the port as well as the text, so a printed URL alone is not enough.
  if (!up || !Accepts(port_)) {
    std::fprintf(stderr, "RtmpServer: the server did not start\n%s\n", Logs().c_str());
    return false;
  }
  return true;
}

bool RtmpServer::Restart() {
  Stop();
  return Launch();
}

RtmpServer::~RtmpServer() {
  Stop();
}

std::string RtmpServer::baseUrl() const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live";
}

std::string RtmpServer::StreamUrl(const std::string& stream) const {
  return baseUrl() + "/" + stream;
}

std::string RtmpServer::RecordingPath(const std::string& stream) const {
  return dir_.Sub("recordings/" + stream + ".flv");
}

std::string RtmpServer::Logs() const {
  return ReadFile(dir_.Sub("server.out")) + ReadFile(dir_.Sub("logs/error.log"));
}

bool RtmpServer::Freeze() {
  if (!server_ || frozenPid_)
    return false;
  // The script runs nginx as one process (no master) and has it write its pid file.
  int pid = std::atoi(ReadFile(dir_.Sub("nginx.pid")).c_str());
  // A missing or empty pid file gives 0, and kill(0, ...) would stop the test's own process group.
  if (pid <= 0 || kill(pid, SIGSTOP) != 0)
    return false;
  frozenPid_ = pid;
  return true;
}

// Does nothing unless Freeze() succeeded, so Stop() can call it every time.
void RtmpServer::Thaw() {
  if (frozenPid_)
    kill(frozenPid_, SIGCONT);
  frozenPid_ = 0;
}

void RtmpServer::Stop() {
  // A stopped nginx would not see the script's SIGTERM.
  Thaw();
  if (!server_)
    return;
  server_->Kill(SIGTERM);
  // After SIGKILL the next wait reaps the child; after a normal end it returns the kept result at
  // once.
  if (!server_->WaitFor(std::chrono::seconds(5)))
    server_->Kill(SIGKILL);
  server_->WaitFor(std::chrono::seconds(5));
  server_.reset();
}
