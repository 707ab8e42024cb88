/*
 * Drives the wayland-session script as a child process and keeps what its start command prints.
 * Start parses the KEY=VALUE lines into the environment list and the user's name, and hands out a
 * session only when both are there. Later calls run the same script with another verb and the same
 * temporary folder, while AsUser only builds a command line for the caller to run. UserFolder and
 * GiveToUser look up the stored user name to change ownership. The destructor runs the stop
 * command, also after a start that failed.
 */
#include "support/wayland_session.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Starting mutter and the portal takes 2-4 s on an idle machine, several times that on
// a busy one.
constexpr auto kScriptTimeout = std::chrono::seconds(90);

std::string Script() {
  return (std::filesystem::path(VT_SOURCE_DIR) / "scripts" / "wayland-session").string();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

std::unique_ptr<WaylandSession> WaylandSession::Start(const std::string& picture,
                                                      int width,
                                                      int height) {
  std::unique_ptr<WaylandSession> session(new WaylandSession());
  std::string output;
  // Set before the script runs, so a start that fails or times out halfway is still stopped when
  // `session` is destroyed.
  session->started_ = true;
  if (!session->RunScript({"start", std::to_string(width) + "x" + std::to_string(height), picture},
                          &output)) {
    std::fprintf(stderr, "WaylandSession: the session did not start\n%s\n%s\n", output.c_str(),
                 session->Logs().c_str());
    return nullptr;
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    // The first character that is no capital or underscore must be the first '='.
    // "WAYLAND_DISPLAY=wayland-0" passes, a log line such as "warning: a=b" does not, and a value
    // may hold further '=' signs.
    if (equals == std::string::npos || equals == 0 ||
        line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != equals)
      continue;
    if (line.rfind("VELTRANO_WAYLAND_USER=", 0) == 0)
      session->user_ = line.substr(equals + 1);
    else
      session->env_.push_back(line);
  }
  if (session->user_.empty() || session->env_.empty()) {
    std::fprintf(stderr, "WaylandSession: no environment from the script\n%s\n", output.c_str());
    return nullptr;
  }
  return session;
}

WaylandSession::~WaylandSession() {
  if (started_)
    RunScript({"stop"});
}

bool WaylandSession::RunScript(const std::vector<std::string>& arguments, std::string* output) {
  // The folder goes in after the verb: {"picture", "a.ppm"} becomes script, picture, folder,
  // a.ppm. Callers must give at least the verb.
  std::vector<std::string> argv{Script(), arguments.empty() ? "" : arguments[0], dir_.path()};
  argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
  const std::string log = dir_.Sub("script-" + arguments[0] + ".out");
  auto script = ChildProcess::Start(argv, {}, log);
  if (!script)
    return false;
  const std::optional<int> status = script->WaitFor(kScriptTimeout);
  // Filled in on failure too, because Start prints it to explain why the session did not come up.
  if (output)
    *output = ReadFile(log);
  // An empty status (the script did not end in time) compares unequal to 0 and so counts as
  // failure.
  return status == 0;
}

std::vector<std::string> WaylandSession::AsUser(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& extraEnv) const {
  // The extra variables must come right after env, which takes leading KEY=VALUE words as settings
  // and the first other word as the program.
  std::vector<std::string> command{Script(), "run", dir_.path(), "env"};
  command.insert(command.end(), extraEnv.begin(), extraEnv.end());
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string WaylandSession::UserFolder(const std::string& name) const {
  const passwd* entry = getpwnam(user_.c_str());
  if (!entry)
    return "";
  // Each level made here belongs to the user.
  std::filesystem::path path = dir_.Sub("user");
  std::filesystem::path rest = name;
  // The end is tested after the folder is made, so "a/b" makes three levels: user, user/a and
  // user/a/b.
  for (auto level = rest.begin();; ++level) {
    std::error_code error;
    // A folder that already exists is no error here, so a second call with the same name works.
    std::filesystem::create_directory(path, error);
    if (error || chown(path.c_str(), entry->pw_uid, entry->pw_gid) != 0)
      return "";
    if (level == rest.end())
      break;
    path /= *level;
  }
  return path.string();
}

bool WaylandSession::GiveToUser(const std::string& path) const {
  const passwd* entry = getpwnam(user_.c_str());
  return entry && chown(path.c_str(), entry->pw_uid, entry->pw_gid) == 0;
}

std::string WaylandSession::SeedRestoreToken() {
  std::string output;
  if (!RunScript({"token"}, &output))
    return "";
  // The final newline has to go first, since the check below refuses any character outside its
  // set, line breaks included.
  const std::string token = Trimmed(output);
  // A token is one line of hexadecimal digits and dashes.
  if (token.empty() || token.find_first_not_of("0123456789abcdef-") != std::string::npos)
    return "";
  return token;
}

bool WaylandSession::ShowPicture(const std::string& picture) {
  return RunScript({"picture", picture});
}

bool WaylandSession::Kill(const std::string& part) {
  return RunScript({"kill", part});
}

std::string WaylandSession::Logs() const {
  std::string text;
  const std::filesystem::path logs = std::filesystem::path(dir_.path()) / "session" / "log";
  // With an error code a missing log folder gives an empty loop instead of an exception, which
  // matters when Start fails early.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(logs, error))
    text += "== " + entry.path().filename().string() + "\n" + ReadFile(entry.path().string());
  return text;
}

bool WritePpm(const std::string& path,
              int width,
              int height,
              const std::function<unsigned(int x, int y)>& pixel) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  std::string row(static_cast<std::size_t>(width) * 3, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned rgb = pixel(x, y);
      // Red goes first: 0x336699 is written as the bytes 33, 66, 99 (hexadecimal).
      row[static_cast<std::size_t>(x) * 3] = static_cast<char>((rgb >> 16) & 0xff);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>((rgb >> 8) & 0xff);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(rgb & 0xff);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  // A stream's error state stays set, so this one look also covers a file that could not be
  // opened.
  return static_cast<bool>(out);
}
