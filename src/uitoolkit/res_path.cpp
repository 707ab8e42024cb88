/*
 * Joins a skin file name to the override folder when one is set, else to the default one, once the
 * name has passed a check of its parts.
 */
#include "uitoolkit/res_path.h"

#include "base/app_paths.h"

namespace UIControl {
namespace {

std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

bool LeavesFolder(std::string_view name) {
  if (name.empty() || name.front() == '/')
    return true;
  std::size_t start = 0;
  // Each part between slashes is compared whole, so "a/../b" is refused while "a..b/c" passes.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos)
      end = name.size();
    if (name.substr(start, end - start) == "..")
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string GetResPath(std::string_view fileName) {
  if (LeavesFolder(fileName))
    return {};
  std::string folder = FolderOverride().empty() ? ResFolder() : FolderOverride();
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder + std::string(fileName);
}

void SetResFolderForTesting(const std::string& folder) {
  FolderOverride() = folder;
}

}  // namespace UIControl
