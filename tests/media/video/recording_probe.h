// Helpers of the end-to-end tests: running ffprobe/ffmpeg and reading what they print,
// reading an FLV recording tag by tag, finding the program under test, and showing a
// picture on an X display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/flv_tags.h"

// The tags of an FLV file; empty when it is not one.
std::vector<FlvTag> ReadFlvTags(const std::string& path);

// Plays a live stream as a viewer would (librtmp) and returns the tags received, until
// `videoTags` video tags arrived or `seconds` passed.
std::vector<FlvTag> PlayLiveTags(const std::string& url, std::size_t videoTags, int seconds);

// Runs a program to its end (at most `timeoutSeconds`) and returns its output (stdout
// and stderr), or nothing when it failed or did not finish.
std::optional<std::string> RunTool(const std::vector<std::string>& argv, int timeoutSeconds = 60);

// Raw bytes a program writes to `outputPath` (e.g. ffmpeg -f rawvideo).
std::vector<std::uint8_t> ReadBytes(const std::string& path);

// build/bin/<name> beside this test's build/tests folder.
std::string ProgramPath(const std::string& name);

// A 1920 × 1080 picture of smooth gradients (no fine detail), written as PNG.
bool WriteGradientPicture(const std::string& path, int width, int height);
// Makes `picture` the background of the display's root window.
bool ShowOnRoot(const std::string& display, const std::string& picture);

// Luma PSNR (BT.601 weights) of two rgb24 pictures of the same size.
double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
