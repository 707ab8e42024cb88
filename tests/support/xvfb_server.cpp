#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

// The display number Xvfb writes on -displayfd once it listens; -1 when it dies or
// stays silent.
int ReadDisplayNumber(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return -1;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) {
      return -1;  // Xvfb ended without naming a display
    }
    text.append(buf, static_cast<size_t>(n));
  }
  try {
    return std::stoi(text);
  } catch (...) {
    return -1;
  }
}

// True when a client can connect to display `number` over its local socket (the file in
// /tmp/.X11-unix, or the abstract socket of the same name).
bool AcceptsConnections(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (bool abstract : {false, true}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, path.c_str(), path.size());
    const socklen_t len =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    close(fd);
    if (ok) {
      return true;
    }
  }
  return false;
}

void PrintLog(const char* what, const std::string& path) {
  std::fprintf(stderr, "XvfbServer: %s\n--- %s ---\n%s\n---\n", what, path.c_str(),
               ReadFile(path).c_str());
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::Start(int width,
                                              int height,
                                              bool withWindowManager,
                                              const std::vector<std::string>& serverArguments) {
  std::unique_ptr<XvfbServer> server(new XvfbServer());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("XvfbServer: pipe");
    return nullptr;
  }
  // -noreset: without it the server resets whenever its last client leaves (our own
  // readiness probe is such a client), and a client connecting meanwhile is refused.
  SpawnOptions options;
  options.argv = {
      "Xvfb",      "-displayfd", "3",
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp",        "-noreset"};
  options.argv.insert(options.argv.end(), serverArguments.begin(), serverArguments.end());
  options.outputFile = server->dir_.Sub("xvfb.log");
  options.passFds = {{fds[1], 3}};
  server->server_ = ChildProcess::Spawn(std::move(options));
  close(fds[1]);  // only Xvfb holds the writing end now, so its death reads as end of file
  const int number = server->server_ ? ReadDisplayNumber(fds[0]) : -1;
  close(fds[0]);
  if (number < 0) {
    PrintLog("Xvfb did not start", server->dir_.Sub("xvfb.log"));
    return nullptr;
  }
  server->display_ = ":" + std::to_string(number);
  if (!WaitUntil([number] { return AcceptsConnections(number); }, kStartTimeout)) {
    PrintLog(("Xvfb does not accept connections on " + server->display_).c_str(),
             server->dir_.Sub("xvfb.log"));
    return nullptr;
  }
  if (withWindowManager && !server->StartWindowManager()) {
    return nullptr;
  }
  return server;
}

bool XvfbServer::StartWindowManager() {
  const std::string log = dir_.Sub("openbox.log");
  // Its own config and cache folders: the user's openbox settings must not change a test.
  windowManager_ = ChildProcess::Start({"openbox"},
                                       {displayEnv(), "XDG_CONFIG_HOME=" + dir_.Sub("config"),
                                        "XDG_CACHE_HOME=" + dir_.Sub("cache")},
                                       log);
  if (!windowManager_) {
    return false;
  }
  // openbox names its check window on the root once it manages the screen.
  const std::string propFile = dir_.Sub("xprop.out");
  bool ready = false;
  WaitUntil(
      [&] {
        if (!windowManager_->Running()) {
          return true;  // it gave up: no use waiting
        }
        auto xprop = ChildProcess::Start({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                         {displayEnv()}, propFile);
        ready = xprop && xprop->WaitFor(std::chrono::seconds(5)) == 0 &&
                ReadFile(propFile).find("window id #") != std::string::npos;
        return ready;
      },
      kStartTimeout);
  if (!ready) {
    PrintLog(("openbox did not take " + display_).c_str(), log);
    PrintLog("the X server said", dir_.Sub("xvfb.log"));
  }
  return ready;
}

XvfbServer::~XvfbServer() {
  // Polite first, so both clean up (the server removes its lock file and socket);
  // ChildProcess's destructor kills whatever is left.
  for (auto* child : {&windowManager_, &server_}) {
    if (*child) {
      (*child)->Kill(SIGTERM);
      (*child)->WaitFor(std::chrono::seconds(5));
      child->reset();
    }
  }
}
