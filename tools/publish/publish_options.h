// The command line of veltrano-publish, parsed into plain values. Main thread.
#pragma once

#include <optional>
#include <string>

#include "base/settings_keys.h"

struct PublishOptions {
  std::string url;
  int seconds = 10;
  std::string mode = "desktop";  // desktop | camera
  std::string camera = "none";   // a device id | first | none
  std::string mic = "none";      // a device id | first | none
  int corner = 4;                // 1 top-left … 4 bottom-right
  bool verbose = false;          // print the stages' log lines
  // How long after capture pictures reach each stage: printed, and per picture into
  // this file, when not empty.
  std::string timings;
  bool listDevices = false;  // print the devices and exit
  // How long a lost connection is tried again before publishing fails (0: not at all),
  // as the room's [Publish] ReconnectSeconds.
  int reconnectSeconds = kDefaultReconnectSeconds;
};

// The options, or nothing with the reason in `error`.
std::optional<PublishOptions> ParsePublishOptions(int argc, char** argv, std::string& error);

extern const char kPublishUsage[];
