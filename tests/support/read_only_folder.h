// A folder made read-only for a test by a read-only bind mount over it (tests run as
// root, for whom permission bits stop nothing). Where mounting is not allowed,
// mounted() is false and error() says why (the test skips); unmounted when destroyed.
#pragma once

#include <string>

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};
