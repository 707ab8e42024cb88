/*
 * Works out each path afresh from the environment or the /proc/self/exe link and caches nothing.
 * The settings and data folders share one XDG lookup and are created on the way; the skin folder
 * is found from the executable's own location.
 */
#include "base/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/file_util.h"

namespace {

std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  // A relative value is ignored, as the XDG rules ask: XDG_CONFIG_HOME=conf with HOME=/home/a
  // gives /home/a/.config.
  if (const char* value = std::getenv(variable); value && *value == '/')
    return value;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + fallbackUnderHome;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string ExecutablePath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return {};
  // readlink writes no terminating zero, so the returned length must bound the text.
  return std::string(path, static_cast<std::size_t>(length));
}

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  auto slash = path.rfind('/');
  // Also covers the empty path left by a failed readlink.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ProfileFolder() {
  std::string folder = XdgFolder("XDG_CONFIG_HOME", ".config") + "/veltrano";
  platform::MakeFolders(folder);
  return folder;
}

std::string SettingsFilePath() {
  return ProfileFolder() + "/ConfigManager.ini";
}

std::string DataFolder() {
  std::string folder = XdgFolder("XDG_CACHE_HOME", ".cache") + "/veltrano/Data";
  platform::MakeFolders(folder);
  return folder;
}

std::string ResFolder() {
  std::string beside = ExecutableFolder() + "/res";
  if (IsFolder(beside))
    return beside;
  return ExecutableFolder() + "/../share/veltrano/res";
}
