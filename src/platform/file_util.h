// Small file helpers of the platform layer: whole-file reads, atomic replacement
// (temporary file + fsync + rename, so a crash never leaves a torn file), folder
// creation with parents, and an exclusive advisory lock held by an RAII object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The contents of a regular file (a symbolic link to one included). Anything else (a
// FIFO, a device, a folder) reads as missing, with a debug line, and is opened without
// blocking, so a FIFO in a file's place can never stall the caller.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Replaces the file with `contents`. When `path` is a symbolic link, the file it
// points to is replaced (beside itself) and the link stays as it is.
bool WriteFileAtomically(const std::string& path, const std::string& contents, int mode = 0600);
bool MakeFolders(const std::string& path, int mode = 0700);

// What `path` finally names once every symbolic link on its last component is followed
// (a link to a missing file gives that file's path); `path` itself when it is no link.
// Nullopt for a loop of links.
std::optional<std::string> FollowLinks(const std::string& path);

// A new version of the file `path`, written under a hidden temporary name in the same
// folder and put in its place by rename only through Commit(), so the old file stays
// whole until the new one is. Destroyed without Commit(), the temporary file is removed
// and `path` is untouched. One thread.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path, int mode = 0600);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file (the folder must exist). False when it cannot.
  bool Open();
  bool Write(const char* data, std::size_t size);
  // Closes the temporary file (flushed to disk first when `sync`) and renames it over
  // `path`. False, with the temporary file removed, when any step fails.
  bool Commit(bool sync);
  // Removes the temporary file; `path` stays as it was.
  void Discard();

 private:
  std::string path_;
  int mode_;
  std::string temporary_;
  int fd_ = -1;
};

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
