/*
 * Bind-mounts the folder onto itself, then makes that mount read-only in a second call, because
 * Linux ignores MS_RDONLY on the first.
 */
#include "read_only_folder.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <utility>

ReadOnlyFolder::ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
  if (mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    // Read before umount2 can change errno.
    error_ = std::strerror(errno);
    umount2(folder_.c_str(), MNT_DETACH);
    return;
  }
  mounted_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_)
    umount2(folder_.c_str(), MNT_DETACH);
}
