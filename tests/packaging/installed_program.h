// What the install and package tests share: running tools, the file tree of an install,
// and the program's login window as a teacher meets it (its picture, window class and
// icon), for a program started from the build folder or from an installed tree.
// Test thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/xvfb_server.h"

namespace packaging_testing {

// Runs a tool to its end (at most `timeout`); its output (stdout and stderr) goes to
// `output` when given. The exit code, or nullopt when it could not start or did not end.
std::optional<int> RunTool(std::vector<std::string> argv,
                           const std::string& output = "",
                           std::vector<std::string> env = {},
                           std::chrono::seconds timeout = std::chrono::seconds(120));

// Every file (not folder) below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& root);

// The value of `key` in the [Desktop Entry] group of a desktop entry; empty when absent.
std::string DesktopEntryValue(const std::string& desktopFile, const std::string& key);

// The program's login window, as seen on the X server.
struct LoginWindow {
  std::string picture;   // PNG of the window's client area
  std::string wmClass;   // the class part of WM_CLASS ("Veltrano")
  std::string iconInfo;  // xprop's _NET_WM_ICON text: "Icon (16 x 16):" … per size
};

// Runs `command` (the program without arguments, course-list mode, or a launcher that
// starts it) on the display with fresh settings, cache and runtime folders under
// `home`/`tag`, the course service pointed at a closed loopback port and `extraEnv`; waits
// for the login window and takes its picture once two shots in a row agree; then ends the
// program (with the launcher's process group). Nullopt (with the program's output as a
// test failure) when no login window appears.
std::optional<LoginWindow> ShowLoginWindow(std::vector<std::string> command,
                                           const XvfbServer& display,
                                           const TempDir& home,
                                           const std::string& tag,
                                           std::vector<std::string> extraEnv = {});

// The share (0..1) of pixels that differ by more than `fuzzPercent` between two pictures
// of the same size; -1 when they cannot be compared.
double DifferingShare(const std::string& a,
                      const std::string& b,
                      int fuzzPercent,
                      const TempDir& scratch);

}  // namespace packaging_testing
