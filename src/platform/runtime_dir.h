// The per-user runtime folder for lock files and named events: $XDG_RUNTIME_DIR when
// set, else a folder "veltrano-<uid>" in the temporary folder, created with mode 0700.
// A folder that is not a real directory owned by the user is refused, never used.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> UserRuntimeDir();

// True when `path` is a directory (not a link) owned by the calling user; a folder
// open to others is narrowed to 0700.
bool IsPrivateFolder(const std::string& path);

}  // namespace platform
