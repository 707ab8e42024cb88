/*
 * Collects evidence for the end-to-end tests from child processes, files and a live RTMP session.
 * A recording on disk and a live stream both end in ParseFlvTags, so tests can judge them alike.
 * RunTool captures output in a temporary folder of its own and returns nothing when the tool
 * fails.
 */
#include "media/video/recording_probe.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/child_process.h"

extern "C" {
#include <librtmp/rtmp.h>
}

std::vector<FlvTag> ReadFlvTags(const std::string& path) {
  return ParseFlvTags(ReadBytes(path));
}

std::vector<FlvTag> PlayLiveTags(const std::string& url, std::size_t videoTags, int seconds) {
  std::vector<std::uint8_t> stream;
  RTMP* rtmp = RTMP_Alloc();
  RTMP_Init(rtmp);
  std::string setup = url + " live=1 timeout=" + std::to_string(seconds);
  // RTMP_SetupURL cuts the string up in place and keeps pointers into it, so it gets a writable,
  // NUL-terminated copy that must outlive the session.
  std::vector<char> text(setup.begin(), setup.end());
  text.push_back('\0');
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  if (RTMP_SetupURL(rtmp, text.data()) && RTMP_Connect(rtmp, nullptr) &&
      RTMP_ConnectStream(rtmp, 0)) {
    char chunk[65536];
    // The deadline is checked only between reads; on a silent server the timeout option ends the
    // read, so the call can last longer than `seconds`.
    while (std::chrono::steady_clock::now() < deadline) {
      int read = RTMP_Read(rtmp, chunk, sizeof chunk);
      if (read <= 0)
        break;
      stream.insert(stream.end(), chunk, chunk + read);
      // A tag can straddle two reads, so everything received is parsed again, not the new chunk
      // alone.
      std::size_t video = 0;
      for (const FlvTag& tag : ParseFlvTags(stream))
        video += tag.type == 9;
      if (video >= videoTags)
        break;
    }
  }
  RTMP_Close(rtmp);
  RTMP_Free(rtmp);
  return ParseFlvTags(stream);
}

std::optional<std::string> RunTool(const std::vector<std::string>& argv, int timeoutSeconds) {
  TempDir dir;
  auto child = ChildProcess::Start(argv, {}, dir.Sub("out"));
  if (!child)
    return std::nullopt;
  std::optional<int> code = child->WaitFor(std::chrono::seconds(timeoutSeconds));
  // Read before the exit code is judged, so a failed tool's text still gets printed.
  std::string output = ReadFile(dir.Sub("out"));
  if (!code || *code != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", argv[0].c_str(), output.c_str());
    return std::nullopt;
  }
  return output;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

std::string ProgramPath(const std::string& name) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "bin" / name).string();
}

// The second gradient is made with its sides swapped, 1080x1920 for a 1920x1080 picture, so that
// the quarter turn brings it to full size and makes it run sideways.
bool WriteGradientPicture(const std::string& path, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return RunTool({"convert", "-size", size, "gradient:#e03020-#2040c0", "(", "-size",
                  std::to_string(height) + "x" + std::to_string(width), "gradient:#20c040-#101010",
                  "-rotate", "90", ")", "-compose", "blend", "-define", "compose:args=50",
                  "-composite", "-depth", "8", path})
      .has_value();
}

bool ShowOnRoot(const std::string& display, const std::string& picture) {
  TempDir dir;
  // ImageMagick's display sets the root background and leaves; its exit code is not
  // meaningful there, so the result is judged by the tests that read the screen.
  auto child = ChildProcess::Start({"display", "-window", "root", picture}, {"DISPLAY=" + display},
                                   dir.Sub("out"));
  return child && child->WaitFor(std::chrono::seconds(30)).has_value();
}

// Pictures of unequal size or without data give 0; identical ones give 99, since the formula would
// divide by zero. A luma difference of 1 in each pixel gives 10 * log10(65025), about 48.1 dB.
double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty())
    return 0;
  double error = 0;
  std::size_t pixels = a.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    double ya = 0.299 * a[i * 3] + 0.587 * a[i * 3 + 1] + 0.114 * a[i * 3 + 2];
    double yb = 0.299 * b[i * 3] + 0.587 * b[i * 3 + 1] + 0.114 * b[i * 3 + 2];
    error += (ya - yb) * (ya - yb);
  }
  error /= static_cast<double>(pixels);
  return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}
