/*
 * Reads, replaces and locks files through plain POSIX calls, reporting failure by return value or
 * state. Reads check the opened descriptor before taking data from it. Replacement resolves links
 * first, then takes a ReplacingFile through Open, Write and Commit in that order; its destructor
 * clears up whichever step fails. FileLock ties a lock to an open descriptor, so closing that
 * descriptor ends it.
 */
#include "platform/file_util.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/debug_log.h"

namespace platform {

namespace {

// Times become whole nanoseconds: 2 s and 5 ns give 2000000005. The cast comes before the
// multiplication so that it is done in 64 bits.
FileVersion VersionOf(const struct stat& info) {
  FileVersion version;
  version.device = static_cast<std::uint64_t>(info.st_dev);
  version.inode = static_cast<std::uint64_t>(info.st_ino);
  version.size = static_cast<std::int64_t>(info.st_size);
  version.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  version.changedNs =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  return version;
}

}  // namespace

std::optional<FileVersion> VersionOfFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return VersionOf(info);
}

std::optional<std::string> ReadSmallFile(const std::string& path,
                                         std::size_t maxBytes,
                                         FileVersion* version) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  struct stat info {};
  // Asks the descriptor, not the path, so the checks and the version describe the very file being
  // read even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    DebugLog("platform", "%s is not a regular file: read as missing", path.c_str());
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    close(fd);
    DebugLog("platform", "%s holds %lld bytes, more than %zu: read as missing", path.c_str(),
             static_cast<long long>(info.st_size), maxBytes);
    return std::nullopt;
  }
  // Taken before the first read, so a later change to the file shows as a different version. It is
  // filled in even if reading then fails.
  if (version)
    *version = VersionOf(info);
  std::string contents;
  char chunk[8192];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    // Zero is the end of the file: an empty file gives an empty string, not nullopt.
    if (got <= 0) {
      close(fd);
      if (got < 0)
        return std::nullopt;
      return contents;
    }
    contents.append(chunk, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the same limit.
    if (contents.size() > maxBytes) {
      close(fd);
      DebugLog("platform", "%s grew past %zu bytes while read: read as missing", path.c_str(),
               maxBytes);
      return std::nullopt;
    }
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadSmallFile(path, SIZE_MAX);
}

std::optional<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    // A path that cannot be looked up counts as an end too, which is how a link to a missing file
    // yields that file's path.
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return current;
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    ssize_t length = readlink(current.c_str(), target.data(), target.size());
    // readlink cuts a long target without saying so; a completely filled buffer is therefore
    // refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
      return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') {
      // A relative link is read from the folder the link is in.
      const std::size_t slash = current.rfind('/');
      // With "/a/b" linking to "c/d", this gives "/a/c/d". Without a slash in the current path,
      // the target stays relative to the working directory.
      target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
    }
    current = target;
  }
  return std::nullopt;
}

ReplacingFile::ReplacingFile(std::string path, int mode) : path_(std::move(path)), mode_(mode) {}

ReplacingFile::~ReplacingFile() {
  Discard();
}

bool ReplacingFile::Open() {
  // Opening again drops an unfinished temporary file instead of leaking it.
  Discard();
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // Hidden, so nothing that lists the folder takes it for a finished file.
  std::string pattern = folder + "." + name + ".part-XXXXXX";
  // mkostemp writes the name it chose into the pattern, which is then kept for the rename or
  // removal.
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  fchmod(fd, static_cast<mode_t>(mode_));
  fd_ = fd;
  temporary_ = pattern;
  return true;
}

// Loops because write may take just part of the data. A failure is not remembered for Commit, so
// the caller must stop there.
bool ReplacingFile::Write(const char* data, std::size_t size) {
  if (fd_ < 0)
    return false;
  std::size_t written = 0;
  while (written < size) {
    ssize_t put = write(fd_, data + written, size - written);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

bool ReplacingFile::Commit(bool sync) {
  if (fd_ < 0)
    return false;
  // The flush has to precede the rename, or a crash could leave the final name on data that never
  // reached the disk.
  bool ok = !sync || fsync(fd_) == 0;
  // close stands first so that it runs even after a failed fsync.
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temporary_.c_str(), path_.c_str()) == 0) {
    // Once renamed, the temporary name is no longer ours to remove.
    temporary_.clear();
    return true;
  }
  Discard();
  return false;
}

void ReplacingFile::Discard() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, int mode) {
  // A settings file kept elsewhere (a dotfiles folder) through a link stays linked: the
  // new version replaces the link's target, beside the target.
  std::optional<std::string> target = FollowLinks(path);
  if (!target)
    return false;
  ReplacingFile file(*target, mode);
  return file.Open() && file.Write(contents.data(), contents.size()) && file.Commit(true);
}

bool MakeFolders(const std::string& path, int mode) {
  if (path.empty())
    return false;
  // For "/a/b" this makes "/a", then "/a/b"; starting the search at 1 skips the root slash.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  struct stat info {};
  // EEXIST is also what mkdir reports for a plain file, so the end result is checked to be a
  // folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileLock::FileLock(const std::string& path, Wait wait) {
  // Close-on-exec keeps programs started from here from inheriting the descriptor and holding the
  // lock longer.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0)
    return;
  int operation = LOCK_EX | (wait == Wait::kTry ? LOCK_NB : 0);
  int result;
  do {
    result = flock(fd_, operation);
  } while (result != 0 && errno == EINTR);
  // With kTry, a lock held elsewhere fails at once and leaves this false.
  locked_ = result == 0;
}

FileLock::~FileLock() {
  if (fd_ >= 0)
    close(fd_);  // releases the lock
}

void FileLock::Leak() {
  // Forgetting the number keeps the destructor from closing the descriptor; locked() still answers
  // as before.
  fd_ = -1;
}

}  // namespace platform
