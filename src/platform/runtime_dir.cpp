/*
 * Takes the environment's runtime folder if it passes the ownership check, otherwise falls back to
 * a per-uid folder under the temporary one, which must pass the same check.
 */
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/debug_log.h"

namespace platform {

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat does not follow a link, so a link to a directory fails S_ISDIR here.
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  if (info.st_uid != geteuid()) {
    DebugLog("platform", "runtime folder %s belongs to uid %u: refused", path.c_str(),
             static_cast<unsigned>(info.st_uid));
    return false;
  }
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
    return false;
  return true;
}

std::optional<std::string> UserRuntimeDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    if (IsPrivateFolder(xdg))
      return std::string(xdg);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltrano-" +
                       std::to_string(static_cast<unsigned>(geteuid()));
  // EEXIST is no failure: the folder may remain from an earlier run, and the check below decides.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::nullopt;
  if (!IsPrivateFolder(folder))
    return std::nullopt;
  return folder;
}

}  // namespace platform
