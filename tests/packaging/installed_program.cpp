/*
 * Runs command-line tools as child processes, sends their output to scratch files and parses that
 * text into results. The longest path starts a program on a virtual X display, polls until its
 * login window is visible, takes screenshots until two in a row match and then reads the window's
 * properties. Only that path records test failures itself; the other helpers signal trouble by an
 * empty value, -1 or nullopt, which the caller must check.
 */
#include "installed_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace packaging_testing {
namespace {

// Must equal the window title exactly, since the search anchors it at both ends.
constexpr char kLoginTitle[] = "朗星台直播工具";

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// The id of the program's visible login window, or empty.
std::string LoginWindowId(const std::vector<std::string>& env, const std::string& scratch) {
  // xdotool exits with a non-zero code when nothing matches, which is normal while the program is
  // still starting. A nullopt from RunTool also compares unequal to 0 and ends here too.
  if (RunTool(
          {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kLoginTitle + "$"},
          scratch, env) != 0) {
    return {};
  }
  // xdotool prints one id per line; if several windows match, the first is used.
  return FirstLine(ReadFile(scratch));
}

}  // namespace

std::optional<int> RunTool(std::vector<std::string> argv,
                           const std::string& output,
                           std::vector<std::string> env,
                           std::chrono::seconds timeout) {
  auto child = ChildProcess::Start(std::move(argv), std::move(env), output);
  if (!child)
    return std::nullopt;
  return child->WaitFor(timeout);
}

std::set<std::string> FilesBelow(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> files;
  std::error_code error;
  // The error_code overloads report instead of throwing. A missing root gives an empty set, and an
  // error on the way ends the walk with the files found so far.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory())
      files.insert(fs::relative(it->path(), root).string());
  }
  return files;
}

// The first match in the group wins. Key "Icon" turns "Icon=abc" into "abc"; a localised line such
// as "Name[de]=x" does not match "Name", because the equals sign must follow the key directly.
std::string DesktopEntryValue(const std::string& desktopFile, const std::string& key) {
  std::istringstream lines(ReadFile(desktopFile));
  bool inEntry = false;
  for (std::string line; std::getline(lines, line);) {
    // Each group header switches the flag, so keys of the same name in a "[Desktop Action ...]"
    // group are passed over.
    if (!line.empty() && line.front() == '[')
      inEntry = line == "[Desktop Entry]";
    else if (inEntry && line.rfind(key + "=", 0) == 0)
      return line.substr(key.size() + 1);
  }
  return {};
}

double DifferingShare(const std::string& a,
                      const std::string& b,
                      int fuzzPercent,
                      const TempDir& scratch) {
  std::string size = scratch.Sub("size.txt");
  if (RunTool({"identify", "-format", "%w %h", a}, size) != 0)
    return -1;
  int width = 0;
  int height = 0;
  // Text that does not hold two numbers leaves a zero, which the check below turns into -1.
  std::istringstream(ReadFile(size)) >> width >> height;
  // ImageMagick prints the number of pixels that differ by more than the fuzz.
  std::string out = scratch.Sub("compare.txt");
  auto code = RunTool(
      {"compare", "-metric", "AE", "-fuzz", std::to_string(fuzzPercent) + "%", a, b, "null:"}, out);
  std::string text = ReadFile(out);
  // compare exits with 0 for equal pictures, 1 for different ones and 2 for an error, so 1 is
  // still a valid result. The digit test rejects an error message in place of the count.
  if (!code || *code > 1 || width <= 0 || height <= 0 || text.empty() ||
      !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return -1;
  }
  // strtod also reads a count in exponent form, such as 1.2e+06, and ignores text after the
  // number. With 3072 differing pixels in a 640 x 480 picture the share is 3072 / 307200 = 0.01.
  return std::strtod(text.c_str(), nullptr) / (static_cast<double>(width) * height);
}

std::optional<LoginWindow> ShowLoginWindow(std::vector<std::string> command,
                                           const XvfbServer& display,
                                           const TempDir& home,
                                           const std::string& tag,
                                           std::vector<std::string> extraEnv) {
  const std::string program = command.front();
  std::string dir = home.Sub(tag);
  std::filesystem::create_directories(dir + "/run");
  // The XDG rules want the runtime folder open to its owner only, whatever the umask gave it.
  chmod((dir + "/run").c_str(), 0700);
  // Nothing answers on the service's port: the login window does not need the service.
  std::string service = "http://127.0.0.1:" + std::to_string(FreeTcpPort());
  // Separate folders keep saved state of the user or of another run out of the picture, and a
  // fixed backend and theme keep the pictures of two runs comparable.
  std::vector<std::string> env = {display.displayEnv(),
                                  "XDG_CONFIG_HOME=" + dir + "/config",
                                  "XDG_CACHE_HOME=" + dir + "/cache",
                                  "XDG_RUNTIME_DIR=" + dir + "/run",
                                  "TMPDIR=" + dir,
                                  "VELTRANO_SERVICE_URL=" + service,
                                  "VELTRANO_WEB_URL=" + service,
                                  "VELTRANO_DOWNLOAD_URL=" + service,
                                  "GDK_BACKEND=x11",
                                  "GTK_THEME=Adwaita",
                                  "NO_AT_BRIDGE=1",
                                  "-VELTRANO_DEBUG"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::string log = dir + "/program.log";
  auto child = ChildProcess::Start(command, env, log);
  if (!child) {
    ADD_FAILURE() << program << " did not start";
    return std::nullopt;
  }
  std::string scratch = dir + "/tool.txt";
  std::string window;
  // The wait also ends early when the program has exited with an error; the window is then still
  // empty, so this counts as a failure without using up the 30 seconds.
  if (!WaitUntil(
          [&] {
            window = LoginWindowId(env, scratch);
            // A launcher ends with 0 once it has started the program.
            return !window.empty() || (!child->Running() && child->WaitFor({}) != 0);
          },
          std::chrono::seconds(30)) ||
      window.empty()) {
    ADD_FAILURE() << "no login window from " << program << ":\n" << ReadFile(log);
    return std::nullopt;
  }
  // The pointer away from the window, so no control shows its hover picture.
  RunTool({"xdotool", "mousemove", "0", "0"}, scratch, env);

  // A window is mapped before it has painted everything: the picture counts once two
  // shots in a row agree.
  LoginWindow result;
  result.picture = dir + "/login.png";
  std::string previous;
  int shot = 0;
  TempDir compareScratch;
  bool settled = WaitUntil(
      [&] {
        std::string current = dir + "/shot" + std::to_string(++shot) + ".png";
        // A failed shot is simply tried again, and the previous good one stays the reference.
        if (RunTool({"import", "-window", window, current}, scratch, env) != 0)
          return false;
        // The first shot has nothing to compare with. The fuzz is 0, so a single changed pixel
        // means another round, and so does a failed comparison (-1).
        bool same = !previous.empty() && DifferingShare(previous, current, 0, compareScratch) == 0;
        previous = current;
        return same;
      },
      std::chrono::seconds(20));
  if (!settled) {
    ADD_FAILURE() << "the login window of " << program << " never held still";
    return std::nullopt;
  }
  // copy_file throws if the target exists, so a tag can be used only once per home folder.
  std::filesystem::copy_file(previous, result.picture);

  // A property that cannot be read leaves its field empty rather than failing here; the tests
  // judge the fields.
  if (RunTool({"xprop", "-id", window, "WM_CLASS"}, scratch, env) == 0) {
    // WM_CLASS(STRING) = "veltrano", "Veltrano"
    std::string text = FirstLine(ReadFile(scratch));
    // Searches backwards for the last quoted string: the line above gives Veltrano, not veltrano.
    // With fewer than two quotes the class stays empty.
    auto close = text.rfind('"');
    auto open = close == std::string::npos ? close : text.rfind('"', close - 1);
    if (open != std::string::npos)
      result.wmClass = text.substr(open + 1, close - open - 1);
  }
  if (RunTool({"xprop", "-id", window, "_NET_WM_ICON"}, scratch, env) == 0) {
    std::istringstream lines(ReadFile(scratch));
    // Keeps only the heading line of each icon size and drops the drawing that xprop prints below
    // it.
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Icon (") != std::string::npos)
        result.iconInfo += line + "\n";
    }
  }
  return result;
}

}  // namespace packaging_testing
