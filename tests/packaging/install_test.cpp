// `cmake --install` into a temporary DESTDIR, as `make install` does: the file list, the
// development aids kept apart, the manual pages, and the installed program started from
// there, which must show the same login window as the program in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "installed_program.h"

namespace packaging_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBuildDir[] = VT_BUILD_DIR;
constexpr char kAppId[] = VT_APP_ID;
// Pixels of the installed program's picture that may differ from the build folder's
// (a caret blinks in the focused edit); a window without its skins differs in about 4 %.
constexpr double kSameWindow = 0.002;
// The build folder's own picture against the committed one of the screens tests.
constexpr double kAsCommitted = 0.01;

std::string BuildRes() {
  return std::string(kBuildDir) + "/bin/res";
}

// What `cmake --install` must put below the prefix: the program, its skins and the
// desktop files; nothing of the development aids.
std::set<std::string> ExpectedFiles() {
  std::string id = kAppId;
  std::set<std::string> files = {
      "bin/veltrano",
      "bin/quellor",
      "share/applications/" + id + ".desktop",
      "share/metainfo/" + id + ".metainfo.xml",
      "share/icons/hicolor/scalable/apps/" + id + ".svg",
      "share/man/man1/veltrano.1",
      "share/man/man1/quellor.1",
      "share/doc/veltrano/README.md",
      "share/doc/veltrano/COPYING",
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    std::string s = std::to_string(size);
    files.insert("share/icons/hicolor/" + s + "x" + s + "/apps/" + id + ".png");
  }
  // The skin folder as built, the test sound with it when the build made one.
  for (const std::string& skin : FilesBelow(BuildRes())) {
    if (skin != "gallery_photo.jpg")
      files.insert("share/veltrano/res/" + skin);
  }
  return files;
}

class InstallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    installed_ = Install(dir_->Sub("root"), {}) ? dir_->Sub("root/usr") : "";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // `cmake --install` with DESTDIR=root and the prefix /usr, plus `extra` arguments.
  static bool Install(const std::string& root, std::vector<std::string> extra) {
    std::vector<std::string> argv = {VT_CMAKE, "--install", kBuildDir, "--prefix", "/usr"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string log = root + ".log";
    bool ok = RunTool(argv, log, {"DESTDIR=" + root}) == 0;
    if (!ok)
      ADD_FAILURE() << "cmake --install failed:\n" << ReadFile(log);
    return ok;
  }

  void SetUp() override { ASSERT_FALSE(installed_.empty()); }

  static TempDir* dir_;
  static std::string installed_;  // the prefix folder inside DESTDIR
};

TempDir* InstallTest::dir_ = nullptr;
std::string InstallTest::installed_;

TEST_F(InstallTest, PutsTheProgramItsSkinsAndItsDesktopFilesAndNothingElse) {
  ASSERT_TRUE(fs::exists(BuildRes() + "/login_btn_normal.png")) << "skins not built";
  std::set<std::string> expected = ExpectedFiles();
  std::set<std::string> found = FilesBelow(installed_);
  for (const std::string& file : expected)
    EXPECT_TRUE(found.count(file)) << "missing: " << file;
  for (const std::string& file : found)
    EXPECT_TRUE(expected.count(file)) << "not expected: " << file;
  for (const char* program : {"bin/veltrano", "bin/quellor"}) {
    auto status = fs::status(installed_ + "/" + program);
    EXPECT_NE(status.permissions() & fs::perms::others_exec, fs::perms::none) << program;
  }
}

TEST_F(InstallTest, DevelopmentAidsOnlyWhenAskedFor) {
  std::string root = dir_->Sub("devtools");
  ASSERT_TRUE(Install(root, {"--component", "devtools"}));
  std::set<std::string> expected;
  std::istringstream aids(VT_DEV_AIDS);  // "veltrano-devservice:veltrano-publish:…"
  for (std::string aid; std::getline(aids, aid, ':');)
    expected.insert("bin/" + aid);
  if (fs::exists(BuildRes() + "/gallery_photo.jpg"))
    expected.insert("share/veltrano/res/gallery_photo.jpg");
  EXPECT_EQ(FilesBelow(root + "/usr"), expected);
}

TEST_F(InstallTest, InstalledProgramShowsTheLoginWindowWithItsSkinsIconAndClass) {
  auto display = XvfbServer::Start(1280, 720);
  ASSERT_TRUE(display);
  TempDir home;
  auto built = ShowLoginWindow({std::string(kBuildDir) + "/bin/veltrano"}, *display, home, "build");
  ASSERT_TRUE(built);
  EXPECT_LE(DifferingShare(built->picture, VT_REFERENCE_PICTURE, 12, home), kAsCommitted)
      << "the build folder's program does not look like the committed login window";

  // Started as the applications menu does: the desktop entry's command found on PATH.
  std::string desktop = installed_ + "/share/applications/" + kAppId + ".desktop";
  const char* path = std::getenv("PATH");
  auto installed =
      ShowLoginWindow({"gio", "launch", desktop}, *display, home, "installed",
                      {"PATH=" + installed_ + "/bin:" + (path ? path : "/usr/bin:/bin")});
  ASSERT_TRUE(installed);
  double share = DifferingShare(installed->picture, built->picture, 2, home);
  EXPECT_GE(share, 0);
  EXPECT_LE(share, kSameWindow);

  // The menu entry finds its windows by class and its icon in the hicolor theme.
  EXPECT_EQ(installed->wmClass, DesktopEntryValue(desktop, "StartupWMClass"));
  EXPECT_EQ(installed->wmClass, "Veltrano");
  std::string icon = DesktopEntryValue(desktop, "Icon");
  EXPECT_TRUE(fs::exists(installed_ + "/share/icons/hicolor/48x48/apps/" + icon + ".png"));
  EXPECT_TRUE(fs::exists(installed_ + "/share/icons/hicolor/scalable/apps/" + icon + ".svg"));
  // The window carries the icon in the sizes a window manager shows.
  for (const char* size : {"Icon (16 x 16)", "Icon (48 x 48)", "Icon (128 x 128)"})
    EXPECT_NE(installed->iconInfo.find(size), std::string::npos) << size;
}

TEST_F(InstallTest, ProgramWithoutTheInstalledSkinsLooksDifferent) {
  // The installed program must take its skins from the installed tree, never from the
  // build folder: a copy of it with no skin folder beside or above it loses them.
  std::string bare = dir_->Sub("bare/bin");
  fs::create_directories(bare);
  fs::copy_file(installed_ + "/bin/veltrano", bare + "/veltrano");
  auto display = XvfbServer::Start(1280, 720);
  ASSERT_TRUE(display);
  TempDir home;
  auto installed = ShowLoginWindow({installed_ + "/bin/veltrano"}, *display, home, "installed");
  ASSERT_TRUE(installed);
  auto skinless = ShowLoginWindow({bare + "/veltrano"}, *display, home, "bare");
  ASSERT_TRUE(skinless);
  EXPECT_GT(DifferingShare(skinless->picture, installed->picture, 2, home), 10 * kSameWindow);
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarningsAndNameEveryVariable) {
  for (const char* page : {"veltrano.1", "quellor.1"}) {
    std::string path = installed_ + "/share/man/man1/" + page;
    std::string warnings = dir_->Sub(std::string(page) + ".warnings");
    ASSERT_EQ(RunTool({"groff", "-man", "-Tutf8", "-ww", "-z", path}, warnings), 0);
    EXPECT_EQ(ReadFile(warnings), "") << page;
  }
  std::string text = dir_->Sub("veltrano.txt");
  ASSERT_EQ(RunTool({"man", "-P", "cat", "-l", installed_ + "/share/man/man1/veltrano.1"}, text,
                    {"MANWIDTH=200", "LC_ALL=C.UTF-8"}),
            0);
  std::string page = ReadFile(text);
  for (const char* name :
       {"RUN MODES", "ENVIRONMENT", "FILES", "VELTRANO_SERVICE_URL", "VELTRANO_WEB_URL",
        "VELTRANO_DOWNLOAD_URL", "VELTRANO_CA_FILE", "VELTRANO_FAKE_DEVICES", "VELTRANO_DEBUG",
        "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "ConfigManager.ini"}) {
    EXPECT_NE(page.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace packaging_testing
