/*
 * Walks the numeric directories of a /proc tree, works out each process's program name and keeps
 * the ids that match. The name comes from the "exe" link first and from "comm" only when the link
 * gives nothing.
 */
#include "proc_scan.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quellor {
namespace {

constexpr char kDeletedSuffix[] = " (deleted)";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// True when the process has ended but its parent has not collected it yet.
bool IsZombie(const std::string& procDir) {
  // "pid (command name) S ...": the name may hold blanks and parentheses, the state
  // follows the last ')'.
  const std::string stat = ReadText(procDir + "/stat");
  // Searching from the end copes with a name such as "a) b": in "42 (a) b) Z 1" the last ')' is
  // followed by a blank, then the state.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) {
    return false;
  }
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

bool ParsePid(const std::string& text, pid_t* pid) {
  // Nine digits at most, so up to 999999999, fit a 32-bit pid_t and stol cannot throw. Entries
  // such as "self" fail the digit test.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *pid = static_cast<pid_t>(std::stol(text));
  return *pid > 0;
}

}  // namespace

std::string ProcessName(const std::string& procRoot, pid_t pid) {
  const std::string dir = procRoot + "/" + std::to_string(pid);
  char target[4096];
  const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof(target) - 1);
  if (n > 0) {
    // readlink adds no terminating zero, so the length must come from `n`.
    std::string path(target, static_cast<size_t>(n));
    const std::string suffix = kDeletedSuffix;
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      path.resize(path.size() - suffix.size());
    }
    // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
    return path.substr(path.find_last_of('/') + 1);
  }
  std::string comm = ReadText(dir + "/comm");
  if (!comm.empty() && comm.back() == '\n') {
    comm.pop_back();
  }
  return comm;
}

std::vector<pid_t> FindProcessesNamed(const std::string& name,
                                      pid_t self,
                                      const std::string& procRoot) {
  std::vector<pid_t> found;
  std::error_code error;
  // If procRoot cannot be opened, the error overload yields an empty range and the result is
  // empty.
  for (const auto& entry : std::filesystem::directory_iterator(procRoot, error)) {
    pid_t pid = 0;
    if (!ParsePid(entry.path().filename().string(), &pid) || pid == self) {
      continue;
    }
    const std::string dir = entry.path().string();
    // A zombie's "comm" can still match after its "exe" link stops being readable, hence the
    // separate state check.
    if (ProcessName(procRoot, pid) == name && !IsZombie(dir)) {
      found.push_back(pid);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace quellor
