// Small file helpers of the platform layer: whole-file reads, atomic replacement
// (temporary file + fsync + rename, so a crash never leaves a torn file), folder
// creation with parents, and an exclusive advisory lock held by an RAII object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What tells one version of a regular file from another: a file replaced by rename has
// another inode, one rewritten in place another size or change time.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileVersion&) const = default;
};

// The version of the regular file `path` names (links followed); nullopt when it is
// missing or no regular file.
std::optional<FileVersion> VersionOfFile(const std::string& path);

// The contents of a regular file (a symbolic link to one included). Anything else (a
// FIFO, a device, a folder) reads as missing, with a debug line, and is opened without
// blocking, so a FIFO in a file's place can never stall the caller.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The same for a file that is expected to be small: one larger than `maxBytes` reads as
// missing too (with a debug line), and no more than `maxBytes` + 1 bytes of it are read.
// `version`, when given, receives the version of the file that was read.
std::optional<std::string> ReadSmallFile(const std::string& path,
                                         std::size_t maxBytes,
                                         FileVersion* version = nullptr);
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
