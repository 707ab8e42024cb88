// RtmpServer: the local RTMP server (devservice/rtmp-server.sh: nginx with the RTMP
// module) on a free loopback port for one test, recording every published stream to
// FLV in a temporary folder. Owned by the test thread; the destructor stops the server.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

class RtmpServer {
 public:
  struct Options {
    // A stream published again (its publisher reconnected) goes on in the same
    // recording instead of starting it anew; the server shifts the new part's times to
    // follow the old one's.
    bool append = false;
  };
  // Starts the server and waits until it accepts connections. Null, with the reason and
  // the server's output on stderr, when it cannot start.
  static std::unique_ptr<RtmpServer> Start(Options options);
  static std::unique_ptr<RtmpServer> Start() { return Start(Options{}); }
  ~RtmpServer();
  RtmpServer(const RtmpServer&) = delete;
  RtmpServer& operator=(const RtmpServer&) = delete;

  int port() const { return port_; }
  // "rtmp://127.0.0.1:<port>/live".
  std::string baseUrl() const;
  // baseUrl() + "/" + stream: where to publish a stream.
  std::string StreamUrl(const std::string& stream) const;
  // The FLV recording of a stream (complete once its publisher has disconnected).
  std::string RecordingPath(const std::string& stream) const;
  // The server's output and nginx's error log, for failure messages.
  std::string Logs() const;

  // Freezes the server process (SIGSTOP): its connections stay open and its system
  // keeps acknowledging into their buffers, but it reads and answers nothing, as a
  // server or a path that hangs without closing. False when it could not be frozen.
  bool Freeze();
  // Lets a frozen server run again (SIGCONT); Stop() does it too.
  void Thaw();

  // Stops the server (SIGTERM) and waits for it; the recordings stay until destruction.
  void Stop();
  bool running() const { return server_ != nullptr; }
  // Starts a stopped server again, on the same port and folder (a publisher that
  // reconnects finds it where it was). False, with the reason on stderr, when it cannot.
  bool Restart();

 private:
  RtmpServer() = default;
  bool Launch();

  TempDir dir_;
  Options options_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
  int frozenPid_ = 0;  // nginx, while frozen
};
