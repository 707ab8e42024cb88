// WaylandSession: a private headless Wayland desktop for one test (scripts/wayland-session):
// a session bus, PipeWire and WirePlumber, mutter with one virtual monitor, the desktop
// portal with its GNOME back end, and a full-screen window showing a given picture, all
// run as the ordinary user the script makes for the tests (the session bus and the
// portal refuse root). Programs under test run as that user through AsUser(). Owned by
// the test thread; the destructor ends exactly what the session started.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

class WaylandSession {
 public:
  // Starts the session with a width × height monitor showing `picture` (any file GTK
  // reads, e.g. a PPM of exactly that size). Null, with the reason and the script's
  // output on stderr, when it cannot start.
  static std::unique_ptr<WaylandSession> Start(const std::string& picture,
                                               int width = 1280,
                                               int height = 720);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // The environment a client of the session needs ("KEY=VALUE": XDG_RUNTIME_DIR,
  // DBUS_SESSION_BUS_ADDRESS, WAYLAND_DISPLAY, XDG_SESSION_TYPE, ...).
  const std::vector<std::string>& env() const { return env_; }
  // The command line that runs `argv` as the session's user inside the session, with
  // `extraEnv` ("KEY=VALUE") added; for ChildProcess.
  std::vector<std::string> AsUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extraEnv = {}) const;
  // A folder owned by the session's user, made with every level of `name` ("a/b") that
  // is missing (for a client's settings and output). Empty on failure.
  std::string UserFolder(const std::string& name) const;
  // Hands a file the test wrote to the session's user.
  bool GiveToUser(const std::string& path) const;

  // Stores a restore token for the virtual monitor in the portal's permission store, as
  // the portal does after a person chose it and ticked "remember". Empty on failure.
  std::string SeedRestoreToken();
  // The window shows `picture` instead (returns once it was told to).
  bool ShowPicture(const std::string& picture);
  // Kills one part of the session: "portal", "backend", "mutter", "pipewire".
  bool Kill(const std::string& part);

  // The session's logs, for failure messages.
  std::string Logs() const;

 private:
  WaylandSession() = default;
  bool RunScript(const std::vector<std::string>& arguments, std::string* output = nullptr);

  TempDir dir_;
  std::vector<std::string> env_;
  std::string user_;
  bool started_ = false;
};

// Writes a width × height binary PPM whose pixel (x, y) is `pixel(x, y)` = 0xRRGGBB.
bool WritePpm(const std::string& path,
              int width,
              int height,
              const std::function<unsigned(int x, int y)>& pixel);
