/*
 * Reads the command line in one left-to-right pass into a PublishOptions, then checks what can
 * only be judged once the whole line is known. The first bad option or value ends the parse with
 * its reason in `error`. Camera, mic and timings values are stored as given, and a repeated option
 * keeps its last value.
 */
#include "publish_options.h"

#include <cstdlib>
#include <string_view>

#include "media/publish/push_address.h"

const char kPublishUsage[] =
    "usage: veltrano-publish --url rtmp://host[:port]/app/stream --seconds N\n"
    "         [--mode desktop|camera] [--camera ID|first|none] [--mic ID|first|none]\n"
    "         [--corner 1-4] [--reconnect SECONDS] [--verbose] [--timings FILE]\n"
    "       veltrano-publish --list-devices\n";

namespace {

// The whole text must be one decimal number: "12x" stops strtol at 'x' and fails. A number too big
// for long comes back as LONG_MAX, so the 86400 limit still turns it away. `value` is untouched on
// failure.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < low || parsed > high)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

std::optional<PublishOptions> ParsePublishOptions(int argc, char** argv, std::string& error) {
  PublishOptions options;
  bool haveSeconds = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (name == "--list-devices") {
      options.listDevices = true;
      continue;
    }
    // Past the two flags every option takes a value, so an unknown name in last place is also
    // reported as missing one.
    if (i + 1 >= argc) {
      error = "missing value after " + std::string(name);
      return std::nullopt;
    }
    std::string value = argv[++i];
    if (name == "--url") {
      options.url = value;
    } else if (name == "--seconds") {
      if (!ParseInt(value, 1, 86400, options.seconds)) {
        error = "--seconds wants a whole number from 1 to 86400";
        return std::nullopt;
      }
      haveSeconds = true;
    } else if (name == "--mode") {
      if (value != "desktop" && value != "camera") {
        error = "--mode is desktop or camera";
        return std::nullopt;
      }
      options.mode = value;
    } else if (name == "--timings") {
      options.timings = value;
    } else if (name == "--camera") {
      options.camera = value;
    } else if (name == "--mic") {
      options.mic = value;
    } else if (name == "--reconnect") {
      if (!ParseInt(value, 0, kLongestReconnectSeconds, options.reconnectSeconds)) {
        error = "--reconnect wants a whole number of seconds from 0 to " +
                std::to_string(kLongestReconnectSeconds);
        return std::nullopt;
      }
    } else if (name == "--corner") {
      if (!ParseInt(value, 1, 4, options.corner)) {
        error = "--corner is 1, 2, 3 or 4";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + std::string(name);
      return std::nullopt;
    }
  }
  // Listing needs neither address nor duration, so it returns before those checks; a bad value met
  // in the loop has already failed.
  if (options.listDevices)
    return options;
  if (!IsAcceptedPushAddress(options.url)) {
    error = "--url wants an rtmp:// address";
    return std::nullopt;
  }
  // options.seconds starts at 10, so only this flag tells a given duration from the default.
  if (!haveSeconds) {
    error = "--seconds is required";
    return std::nullopt;
  }
  return options;
}
