/*
 * Checks which folder UserRuntimeDir() picks and when it refuses to give one. Each test works
 * below a fresh root that TMPDIR points to, so the fallback folder lands there too.
 * XDG_RUNTIME_DIR is set or cleared before each call, and TearDown() clears both variables for the
 * next test.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class RuntimeDirTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/vt-runtime-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    fs::remove_all(root_);
  }
  std::string root_;
};

TEST_F(RuntimeDirTest, UsesXdgRuntimeDirWhenItIsPrivate) {
  std::string xdg = root_ + "/xdg";
  // Made open to others on purpose: the last check wants their permissions gone after the call.
  mkdir(xdg.c_str(), 0755);
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(platform::UserRuntimeDir(), xdg);
  EXPECT_EQ(fs::status(xdg).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST_F(RuntimeDirTest, FallsBackToAPrivatePerUserFolderWhenUnset) {
  unsetenv("XDG_RUNTIME_DIR");
  auto folder = platform::UserRuntimeDir();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, root_ + "/veltrano-" + std::to_string(geteuid()));
  struct stat info {};
  ASSERT_EQ(stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeDirTest, LinkInPlaceOfTheFolderIsRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  // The target is the user's own 0700 folder, so only the link itself can be the reason for
  // refusal.
  std::string target = root_ + "/elsewhere";
  mkdir(target.c_str(), 0700);
  std::string expected = root_ + "/veltrano-" + std::to_string(geteuid());
  ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
  EXPECT_FALSE(platform::UserRuntimeDir());
}

TEST_F(RuntimeDirTest, FolderOwnedBySomeoneElseIsNeverUsed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  std::string foreign = root_ + "/foreign";
  mkdir(foreign.c_str(), 0700);
  // Root could still use this folder, so ownership has to decide, not access.
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
  auto folder = platform::UserRuntimeDir();
  ASSERT_TRUE(folder);
  EXPECT_NE(*folder, foreign);
  // The same holds for the fallback folder: taken by another user first, refused.
  unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(*folder);
  mkdir(folder->c_str(), 0700);
  ASSERT_EQ(chown(folder->c_str(), 65534, 65534), 0);
  EXPECT_FALSE(platform::UserRuntimeDir());
}

}  // namespace
