// XvfbServer: a private X server (Xvfb) on a free display number for one test, optionally
// with the openbox window manager on it. Owned by the test thread; the destructor stops the
// window manager, then the server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

class XvfbServer {
 public:
  // Starts Xvfb with a width x height x 24 screen and waits until it accepts connections
  // (and, when asked, until openbox manages the screen). The server does not reset when
  // its last client leaves, so state set by one client survives for the next. Returns null, with
  // the reason and the server's output on stderr, when the server or the window manager cannot
  // start. `serverArguments` go to Xvfb after ours (e.g. {"-extension", "DAMAGE"} for a
  // server without that extension).
  static std::unique_ptr<XvfbServer> Start(int width = 1280,
                                           int height = 720,
                                           bool withWindowManager = false,
                                           const std::vector<std::string>& serverArguments = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }
  // "DISPLAY=:N", ready for ChildProcess's extra environment.
  std::string displayEnv() const { return "DISPLAY=" + display_; }
  // Process id of the X server itself.
  pid_t serverPid() const { return server_->pid(); }

 private:
  XvfbServer() = default;
  bool StartWindowManager();

  TempDir dir_;  // server and window-manager output, openbox's config and cache folders
  std::string display_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> windowManager_;
};
