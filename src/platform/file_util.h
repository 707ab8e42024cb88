// Small file helpers of the platform layer: whole-file reads, atomic replacement
// (temporary file + fsync + rename, so a crash never leaves a torn file), folder
// creation with parents, and an exclusive advisory lock held by an RAII object.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> ReadWholeFile(const std::string& path);
bool WriteFileAtomically(const std::string& path, const std::string& contents, int mode = 0600);
bool MakeFolders(const std::string& path, int mode = 0700);

// Holds flock(LOCK_EX) on `path` (created when missing) until destroyed.
class FileLock {
 public:
  enum class Wait { kBlock, kTry };
  FileLock(const std::string& path, Wait wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return locked_; }
  // Keeps the lock for the life of the process (single-instance locks).
  void Leak();

 private:
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace platform
