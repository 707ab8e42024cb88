// The Debian package as a teacher's machine receives it, unpacked with dpkg-deb -x (no
// system install): its fields, its file list, and the program started from the unpacked
// tree, which must show the same login window as the program in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "installed_program.h"

namespace packaging_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBuildDir[] = VT_BUILD_DIR;
constexpr char kAppId[] = VT_APP_ID;
// Largest share of pixels in which the two login window pictures may differ: 200 in a picture of
// 100,000.
constexpr double kSameWindow = 0.002;

// Follows the Debian pattern name_version_architecture: version 1.2 on amd64 would give
// veltrano_1.2_amd64.deb.
std::string Package() {
  return std::string(VT_DEB_DIR) + "/veltrano_" + VT_VERSION + "_" + VT_DEB_ARCH + ".deb";
}

// Unpacks the package once for the whole suite. The tests share that tree and put their own output
// files beside it in dir_, not inside root_, where the file list test would count them.
class DebTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::string log = dir_->Sub("extract.log");
    // root_ is set only after a complete extraction, so an empty root_ means failure and no test
    // looks at a partial tree.
    if (RunTool({"dpkg-deb", "-x", Package(), dir_->Sub("root")}, log) == 0)
      root_ = dir_->Sub("root");
    else
      std::fprintf(stderr, "cannot unpack %s:\n%s", Package().c_str(), ReadFile(log).c_str());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use root_ without
  // checking it.
  void SetUp() override { ASSERT_FALSE(root_.empty()) << "no package (deb_package_build)"; }

  // A control field of the package.
  static std::string Field(const std::string& name) {
    std::string out = dir_->Sub("field.txt");
    if (RunTool({"dpkg-deb", "-f", Package(), name}, out) != 0)
      return {};
    std::string value = ReadFile(out);
    // dpkg-deb ends the value with a newline, which would break the exact comparisons of Package
    // and Version.
    while (!value.empty() && value.back() == '\n')
      value.pop_back();
    return value;
  }

  static TempDir* dir_;
  static std::string root_;
};

TempDir* DebTest::dir_ = nullptr;
std::string DebTest::root_;

TEST_F(DebTest, HoldsTheProgramUnderUsrWithTheDebianDocuments) {
  std::string id = kAppId;
  std::set<std::string> expected = {
      "usr/bin/veltrano",
      "usr/bin/quellor",
      "usr/share/applications/" + id + ".desktop",
      "usr/share/metainfo/" + id + ".metainfo.xml",
      "usr/share/icons/hicolor/scalable/apps/" + id + ".svg",
      "usr/share/man/man1/veltrano.1.gz",
      "usr/share/man/man1/quellor.1.gz",
      "usr/share/doc/veltrano/README.md.gz",
      "usr/share/doc/veltrano/changelog.gz",
      "usr/share/doc/veltrano/copyright",
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    std::string s = std::to_string(size);
    expected.insert("usr/share/icons/hicolor/" + s + "x" + s + "/apps/" + id + ".png");
  }
  // The skins are taken from the build folder at run time, so a new skin needs no change here. The
  // gallery photo is left out of the expected set, so a package that carries it fails.
  for (const std::string& skin : FilesBelow(std::string(kBuildDir) + "/bin/res")) {
    if (skin != "gallery_photo.jpg")
      expected.insert("usr/share/veltrano/res/" + skin);
  }
  // Comparing whole sets catches a missing file as well as an extra one.
  EXPECT_EQ(FilesBelow(root_), expected);
}

TEST_F(DebTest, DependsOnWhatTheProgramLoadsAndRecommendsTheOfficeSuite) {
  EXPECT_EQ(Field("Package"), "veltrano");
  EXPECT_EQ(Field("Version"), VT_VERSION);
  std::string depends = Field("Depends");
  // From the binaries (dpkg-shlibdeps), and what they load at run time by name.
  for (const char* package : {"libc6", "libgtk-3-0", "libgstreamer1.0-0", "libx264-", "libcurl4",
                              "fonts-wqy-microhei | fonts-noto-cjk", "gstreamer1.0-plugins-base",
                              "gstreamer1.0-plugins-good"}) {
    // A plain substring search: "libx264-" accepts whatever ABI number follows, while the fonts
    // entry must appear with both alternatives in this order.
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  }
  EXPECT_NE(Field("Recommends").find("libreoffice-impress"), std::string::npos);
  // Every dependency names a package this system knows (a misspelt name would stop
  // apt-get on a teacher's machine); one installed alternative of each is enough.
  std::istringstream items(depends);
  // Commas separate dependencies and bars separate alternatives. "libc6 (>= 2.34), a | b" gives
  // two items, and the second is known as soon as a or b is.
  for (std::string item; std::getline(items, item, ',');) {
    bool known = false;
    std::istringstream alternatives(item);
    for (std::string alternative; std::getline(alternatives, alternative, '|') && !known;) {
      std::istringstream words(alternative);
      std::string name;
      // Extraction skips the leading space and stops at the next one, so " libc6 (>= 2.34)" yields
      // "libc6"; the version bound is not checked.
      words >> name;
      known = RunTool({"dpkg-query", "-W", name}, dir_->Sub("query.txt")) == 0;
    }
    EXPECT_TRUE(known) << "no installed package for '" << item << "'";
  }
}

TEST_F(DebTest, UnpackedProgramShowsTheLoginWindowWithItsSkins) {
  auto display = XvfbServer::Start(1280, 720);
  ASSERT_TRUE(display);
  TempDir home;
  // The two programs are shown one after the other, because the window is looked up by its title
  // and two at once could not be told apart. The tags give each its own settings folder.
  auto built = ShowLoginWindow({std::string(kBuildDir) + "/bin/veltrano"}, *display, home, "build");
  ASSERT_TRUE(built);
  auto unpacked = ShowLoginWindow({root_ + "/usr/bin/veltrano"}, *display, home, "deb");
  ASSERT_TRUE(unpacked);
  double share = DifferingShare(unpacked->picture, built->picture, 2, home);
  // DifferingShare returns -1 when the comparison fails, which the upper bound alone would accept.
  EXPECT_GE(share, 0);
  EXPECT_LE(share, kSameWindow);
  // A desktop matches a running window to its menu entry by this class, so the two values must
  // agree.
  EXPECT_EQ(unpacked->wmClass,
            DesktopEntryValue(root_ + "/usr/share/applications/" + kAppId + ".desktop",
                              "StartupWMClass"));
  EXPECT_NE(unpacked->iconInfo.find("Icon (48 x 48)"), std::string::npos);
}

TEST_F(DebTest, ManualPageOpensWithMan) {
  std::string text = dir_->Sub("man.txt");
  // -l takes the argument as a file instead of searching the manual path, and cat as the pager
  // keeps man from waiting for a key.
  ASSERT_EQ(RunTool({"man", "-P", "cat", "-l", root_ + "/usr/share/man/man1/veltrano.1.gz"}, text,
                    {"MANWIDTH=100", "LC_ALL=C.UTF-8"}),
            0);
  EXPECT_NE(ReadFile(text).find("RUN MODES"), std::string::npos) << ReadFile(text);
}

}  // namespace
}  // namespace packaging_testing
