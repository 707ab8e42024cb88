// The program itself (build/bin/veltrano without arguments) as a new user meets it:
// the login window opens, the demo account signs in with real input, the course list
// appears, the settings file remembers the login, a restart signs in with Enter, and
// closing ends the process (0 from the login window, 1 from the course list).
#include <gtest/gtest.h>

#include <cstdio>

#include "app/settings.h"
#include "screens/screen_kit.h"
#include "screens_fixture.h"

namespace screens::testing {
namespace {

constexpr long kLoginBackground = 0xF6F6F6;
constexpr long kTitleBar = 0x334259;

class ProgramTest : public ScreensTest {
 protected:
  void TearDown() override {
    program_.reset();
    ScreensTest::TearDown();
  }

  void Start() {
    program_ = ChildProcess::Start({VT_PROGRAM}, {}, home_->Sub("program.log"));
    ASSERT_TRUE(program_);
    ASSERT_TRUE(
        RunUntil([&] { return VisibleWindows(kProgramTitle) == 1; }, std::chrono::seconds(20)))
        << ReadFile(home_->Sub("program.log"));
  }

  // The pixel at (x, y) of the program's visible window, or -1.
  long Pixel(int x, int y) {
    std::string id = home_->Sub("id.txt");
    if (!RunTool({"xdotool", "search", "--onlyvisible", "--name", "^朗星台直播工具$"}, id))
      return -1;
    std::string window = ReadFile(id);
    window = window.substr(0, window.find('\n'));
    std::string out = home_->Sub("pixel.txt");
    char crop[64];
    std::snprintf(crop, sizeof crop, "1x1+%d+%d", x, y);
    if (!RunTool({"import", "-window", window, "-crop", crop, "-depth", "8", "txt:-"}, out))
      return -1;
    std::string text = ReadFile(out);
    std::size_t hash = text.find('#', text.find('\n'));
    return hash == std::string::npos ? -1
                                     : std::strtol(text.substr(hash + 1, 6).c_str(), nullptr, 16);
  }

  // Input into the program's visible window, coordinates inside it.
  bool Input(std::vector<std::string> steps) {
    std::vector<std::string> args = {
        "search", "--onlyvisible", "--name", "^朗星台直播工具$", "windowactivate", "--sync", "%1"};
    args.insert(args.end(), steps.begin(), steps.end());
    return Xdo(args);
  }

  bool ShowsCourseList() {
    return RunUntil([&] { return Pixel(500, 50) == kTitleBar; }, std::chrono::seconds(20));
  }

  std::optional<int> Exit() {
    std::optional<int> code;
    RunUntil([&] {
      code = program_->WaitFor(std::chrono::milliseconds(0));
      return code.has_value();
    });
    return code;
  }

  std::unique_ptr<ChildProcess> program_;
};

TEST_F(ProgramTest, SignInShowsTheListAndARestartSignsInWithEnter) {
  Start();
  EXPECT_EQ(Pixel(500, 50), kLoginBackground);
  // The mobile-number field's centre is at (511, 283) of the window.
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "511", "283", "click", "1", "type", "--delay",
                     "20", CourseServiceFixture::kDemoAccount, "key", "Tab", "type", "--delay",
                     "20", CourseServiceFixture::kDemoPassword, "key", "Return"}));
  ASSERT_TRUE(ShowsCourseList());
  EXPECT_EQ(ReadSetting("Login", "username", ""), CourseServiceFixture::kDemoAccount);
  std::string stored = ReadSetting("Login", "password", "");
  EXPECT_EQ(stored.find(CourseServiceFixture::kDemoPassword), std::string::npos);
  EXPECT_EQ(UnprotectSecret(stored), CourseServiceFixture::kDemoPassword);
  EXPECT_GE(RequestCount("/course/list"), 1);

  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18", "click", "1"}));
  EXPECT_EQ(Exit(), 1);

  Start();
  EXPECT_EQ(Pixel(500, 50), kLoginBackground);
  ASSERT_TRUE(Input({"key", "Return"}));
  EXPECT_TRUE(ShowsCourseList());
}

TEST_F(ProgramTest, ClosingTheLoginWindowEndsWithZero) {
  Start();
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18", "click", "1"}));
  EXPECT_EQ(Exit(), 0);
}

}  // namespace
}  // namespace screens::testing
