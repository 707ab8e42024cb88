// The program itself (build/bin/veltrano without arguments) as a new user meets it:
// the login window opens, the demo account signs in with real input, the course list
// appears, the settings file remembers the login, a restart signs in with Enter, and
// closing ends the process (0 from the login window, 1 from the course list); a settings
// file that is a FIFO or a link to one kept elsewhere neither stops it nor is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "base/app_paths.h"
#include "base/settings.h"
#include "screens/screen_kit.h"
#include "screens_fixture.h"

namespace screens::testing {
namespace {

constexpr long kLoginBackground = 0xF6F6F6;
constexpr long kTitleBar = 0x334259;

// The program runs in its own process: the test has no window to keep answering, so
// its tools run to their end without pumping a loop.
bool RunSync(std::vector<std::string> argv, const std::string& outputFile = "") {
  auto child = ChildProcess::Start(std::move(argv), {}, outputFile);
  return child && child->WaitFor(std::chrono::seconds(30)) == 0;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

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
    // The window manager may still move a window it has just mapped; input aimed at it
    // before it stays put lands beside it.
    std::string previous;
    for (int settled = 0, rounds = 0; settled < 3 && rounds < 50; ++rounds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string now = Geometry();
      settled = (!now.empty() && now == previous) ? settled + 1 : 0;
      previous = now;
    }
  }

  // "X=…\nY=…" of the program's visible window, or empty.
  std::string Geometry() {
    std::string geometry = home_->Sub("geometry.txt");
    if (!RunSync({"xdotool", "search", "--onlyvisible", "--name", "^朗星台直播工具$",
                  "getwindowgeometry", "--shell", "%1"},
                 geometry)) {
      return {};
    }
    std::string text = ReadFile(geometry);
    return text.substr(text.find("\nX="), text.find("\nWIDTH=") - text.find("\nX="));
  }

  // The pixel at (x, y) of the program's visible window, or -1.
  long Pixel(int x, int y) {
    std::string geometry = home_->Sub("geometry.txt");
    if (!RunSync({"xdotool", "search", "--onlyvisible", "--name", "^朗星台直播工具$",
                  "getwindowgeometry", "--shell", "%1"},
                 geometry)) {
      return -1;
    }
    std::string text = ReadFile(geometry);
    auto value = [&](const std::string& key) {
      auto at = text.find("\n" + key + "=");
      return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 2);
    };
    int left = value("X");
    int top = value("Y");
    if (left < 0 || top < 0)
      return -1;
    std::string out = home_->Sub("pixel.txt");
    char crop[64];
    std::snprintf(crop, sizeof crop, "1x1+%d+%d", left + x, top + y);
    if (!RunSync({"import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-"}, out)) {
      ADD_FAILURE() << "no pixel: " << ReadFile(out);
      return -1;
    }
    std::string pixel = ReadFile(out);
    std::size_t hash = pixel.find('#', pixel.find('\n'));
    return hash == std::string::npos ? -1
                                     : std::strtol(pixel.substr(hash + 1, 6).c_str(), nullptr, 16);
  }

  // Input into the program's visible window, coordinates inside it.
  bool Input(std::vector<std::string> steps) {
    std::vector<std::string> args = {
        "search", "--onlyvisible", "--name", "^朗星台直播工具$", "windowactivate", "--sync",
        "%1",     "sleep",         "0.3"};
    args.insert(args.end(), steps.begin(), steps.end());
    args.insert(args.begin(), "xdotool");
    return RunSync(args);
  }

  // Signs the demo account in with real input, as a user types it.
  void SignIn() {
    // The mobile-number field's centre is at (511, 283) of the window.
    ASSERT_TRUE(Input({"mousemove", "--window", "%1", "511", "283"}));
    // Keys go through the X server's input as a user's do (not sent to a window).
    ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
    ASSERT_TRUE(RunSync({"xdotool", "type", "--delay", "20", CourseServiceFixture::kDemoAccount}));
    ASSERT_TRUE(RunSync({"xdotool", "key", "Tab"}));
    ASSERT_TRUE(RunSync({"xdotool", "type", "--delay", "20", CourseServiceFixture::kDemoPassword}));
    ASSERT_TRUE(RunSync({"xdotool", "key", "Return"}));
  }

  bool ShowsCourseList() {
    return WaitUntil([&] { return Pixel(500, 50) == kTitleBar; }, std::chrono::seconds(20));
  }

  std::optional<int> Exit() { return program_->WaitFor(std::chrono::seconds(20)); }

  std::unique_ptr<ChildProcess> program_;
};

TEST_F(ProgramTest, SignInShowsTheListAndARestartSignsInWithEnter) {
  Start();
  EXPECT_EQ(Pixel(500, 50), kLoginBackground);
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(ShowsCourseList());
  EXPECT_EQ(ReadSetting("Login", "username", ""), CourseServiceFixture::kDemoAccount);
  std::string stored = ReadSetting("Login", "password", "");
  EXPECT_EQ(stored.find(CourseServiceFixture::kDemoPassword), std::string::npos);
  EXPECT_EQ(UnprotectSecret(stored), CourseServiceFixture::kDemoPassword);
  EXPECT_GE(RequestCount("/course/list"), 1);

  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(Exit(), 1);

  Start();
  EXPECT_EQ(Pixel(500, 50), kLoginBackground);
  ASSERT_TRUE(Input({}));
  ASSERT_TRUE(RunSync({"xdotool", "key", "Return"}));
  EXPECT_TRUE(ShowsCourseList());
}

TEST_F(ProgramTest, ClosingTheLoginWindowEndsWithZero) {
  Start();
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(Exit(), 0);
}

TEST_F(ProgramTest, AFifoInPlaceOfTheSettingsFileDoesNotStopTheStart) {
  // Nothing ever writes into it: a program that opened it to read would wait for ever.
  ASSERT_EQ(mkfifo(SettingsFilePath().c_str(), 0600), 0);
  Start();
  EXPECT_EQ(Pixel(500, 50), kLoginBackground);
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(Exit(), 0);
}

TEST_F(ProgramTest, ASettingsFileKeptElsewhereThroughALinkStaysLinked) {
  const std::string dotfiles = home_->Sub("dotfiles");
  ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
  const std::string target = dotfiles + "/veltrano.ini";
  WriteText(target, "; my settings\n[Device]\nAudioID=alsa_input.usb\n");
  ASSERT_EQ(symlink(target.c_str(), SettingsFilePath().c_str()), 0);

  Start();
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(ShowsCourseList());
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(Exit(), 1);

  struct stat link {};
  ASSERT_EQ(lstat(SettingsFilePath().c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  const std::string text = ReadFile(target);
  EXPECT_EQ(text.rfind("; my settings\n[Device]\nAudioID=alsa_input.usb\n", 0), 0u) << text;
  EXPECT_NE(text.find(std::string("username=") + CourseServiceFixture::kDemoAccount),
            std::string::npos)
      << text;
  EXPECT_EQ(UnprotectSecret(ReadSetting("Login", "password", "")),
            CourseServiceFixture::kDemoPassword);
}

}  // namespace
}  // namespace screens::testing
