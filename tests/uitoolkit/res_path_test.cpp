/*
 * Checks that a name which stays inside the skin folder is joined to it with a slash, and that an
 * empty name or one that leads out of the folder gives an empty string. The table runs against a
 * fixed folder, the last test against the default one.
 */
#include "uitoolkit/res_path.h"

#include <gtest/gtest.h>

namespace UIControl {
namespace {

struct ResCase {
  const char* name;
  const char* expected;
};

class ResPathTable : public ::testing::TestWithParam<ResCase> {
 protected:
  void SetUp() override { SetResFolderForTesting("/opt/veltrano/res"); }
  void TearDown() override { SetResFolderForTesting(""); }
};

TEST_P(ResPathTable, JoinsTheSkinFolderAndRefusesNamesThatLeaveIt) {
  EXPECT_EQ(GetResPath(GetParam().name), GetParam().expected);
}

// Two dots within a file name pass, as in a..b.png; as a whole path part they are refused.
INSTANTIATE_TEST_SUITE_P(
    Names,
    ResPathTable,
    ::testing::Values(ResCase{"close_normal.png", "/opt/veltrano/res/close_normal.png"},
                      ResCase{"cursors/pencil.cur", "/opt/veltrano/res/cursors/pencil.cur"},
                      ResCase{"a..b.png", "/opt/veltrano/res/a..b.png"},
                      ResCase{"../ConfigManager.ini", ""},
                      ResCase{"skins/../../secret", ""},
                      ResCase{"/etc/passwd", ""},
                      ResCase{"", ""}));

TEST(ResPath, DefaultsToTheFolderBesideTheProgram) {
  std::string path = GetResPath("about.png");
  EXPECT_TRUE(path.ends_with("/about.png")) << path;
  EXPECT_NE(path.find("res"), std::string::npos) << path;
}

}  // namespace
}  // namespace UIControl
