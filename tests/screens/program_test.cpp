// The program itself (build/bin/veltrano without arguments) as a new user meets it:
// the login window opens, the demo account signs in with real input, the course list
// appears, the settings file remembers the login, a restart signs in with Enter, and
// closing ends the process (0 from the login window, 1 from the course list); a settings
// file that is a FIFO or a link to one kept elsewhere neither stops it nor is replaced.
// Entering the lesson in progress starts the room process, whose window replaces the
// list; a class started and stopped there brings the list back, and so does a room
// process killed mid-class, after which the lesson can be entered again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/app_paths.h"
#include "base/settings.h"
#include "screens/message_box.h"
#include "screens/screen_kit.h"
#include "screens_fixture.h"
#include "support/rtmp_server.h"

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

  void Start(std::vector<std::string> environment = {}) {
    program_ = ChildProcess::Start({VT_PROGRAM}, std::move(environment), home_->Sub("program.log"));
    ASSERT_TRUE(program_);
    ASSERT_TRUE(
        RunUntil([&] { return VisibleWindows(kProgramTitle) == 1; }, std::chrono::seconds(20)))
        << ReadFile(home_->Sub("program.log"));
    // The window manager may still move a window it has just mapped; input aimed at it
    // before it stays put lands beside it.
    WaitSettled();
  }

  // Waits until the program's visible window stays at one place for a few rounds.
  void WaitSettled() {
    std::string previous;
    for (int settled = 0, rounds = 0; settled < 3 && rounds < 50; ++rounds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string now = Geometry();
      settled = (!now.empty() && now == previous) ? settled + 1 : 0;
      previous = now;
    }
  }

  // xdotool's "WINDOW=…\nX=…\nY=…\nWIDTH=…" of the program's visible window, or empty.
  std::string GeometryLines() {
    std::string geometry = home_->Sub("geometry.txt");
    if (!RunSync({"xdotool", "search", "--onlyvisible", "--name", "^朗星台直播工具$",
                  "getwindowgeometry", "--shell", "%1"},
                 geometry)) {
      return {};
    }
    return ReadFile(geometry);
  }

  // "X=…\nY=…" of the program's visible window, or empty.
  std::string Geometry() {
    std::string text = GeometryLines();
    std::size_t from = text.find("\nX=");
    std::size_t to = text.find("\nWIDTH=");
    return from == std::string::npos || to == std::string::npos ? std::string()
                                                                : text.substr(from, to - from);
  }

  // The pixel at (x, y) of the program's visible window, or -1.
  long Pixel(int x, int y) {
    std::string text = GeometryLines();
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

TEST_F(ProgramTest, TheLessonInProgressOpensTheRoomAndItsClassEndsBackInTheList) {
  // A course service of this test's own, whose push addresses lead to a private RTMP
  // server, as `make demo` starts them.
  auto rtmp = RtmpServer::Start();
  ASSERT_TRUE(rtmp);
  auto courses = CourseServiceFixture::Start(rtmp->baseUrl());
  ASSERT_TRUE(courses);
  auto logged = [&](const std::string& message) {
    for (const auto& line : courses->LoggerLines())
      if (line.message == message && line.lessonId == "1004")
        return true;
    return false;
  };
  Start(courses->ServiceEnvironment());
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(ShowsCourseList());

  // The fourth lesson of the first page is the one in progress (1004, "有理数的乘法");
  // its "进入教室" button is at (939, 585) of the window.
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "939", "585"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  // The room window alone: white class-mode tabs where the list has its title bar.
  ASSERT_TRUE(
      WaitUntil([&] { return VisibleWindows(kProgramTitle) == 1 && Pixel(500, 50) == 0xFFFFFF; },
                std::chrono::seconds(30)))
      << ReadFile(home_->Sub("program.log"));
  EXPECT_TRUE(WaitUntil([&] { return logged("enterroomsucc"); }, std::chrono::seconds(10)));
  std::string previous;
  for (int settled = 0, rounds = 0; settled < 3 && rounds < 50; ++rounds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string now = Geometry();
    settled = (!now.empty() && now == previous) ? settled + 1 : 0;
    previous = now;
  }

  // "上课" (its centre at (641, 651) of the window): the class starts and is published.
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "641", "651"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  ASSERT_TRUE(WaitUntil([&] { return logged("beginclasssucc"); }, std::chrono::seconds(20)));
  const std::string recording = rtmp->RecordingPath("lesson-1004");
  EXPECT_TRUE(
      WaitUntil([&] { return ReadFile(recording).size() > 30000; }, std::chrono::seconds(30)))
      << rtmp->Logs();

  // "下课" in the same place, then "确定下课" in the box.
  auto answer = ClickWhenSettled("^朗星台直播工具$", 480, 1 + MsgBox::FirstButtonLeft(3) + 50,
                                 320 - 1 - 70 + 17);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "641", "651"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(answer->WaitFor(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(WaitUntil([&] { return logged("endclass succ"); }, std::chrono::seconds(20)));

  // The room process ends 2 s after the end reply and the list comes back.
  EXPECT_TRUE(
      WaitUntil([&] { return VisibleWindows(kProgramTitle) == 1 && Pixel(500, 50) == kTitleBar; },
                std::chrono::seconds(30)));
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(Exit(), 1);
}

// The live processes (pid and name) whose parent (`group` false) or process group
// (`group` true) is `id`.
std::vector<std::pair<pid_t, std::string>> ProcessesOf(pid_t id, bool group) {
  std::vector<std::pair<pid_t, std::string>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // "pid (name) state ppid ..."; the name may hold blanks and brackets.
    std::string stat = ReadFile(entry.path().string() + "/stat");
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (state != "Z" && (group ? pgrp : ppid) == id)
      children.emplace_back(std::atoi(name.c_str()), stat.substr(open + 1, close - open - 1));
  }
  return children;
}

bool Gone(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// The room process killed outright (SIGKILL: nothing of it runs on, no end report): the
// course list comes back, the settings file is as it was, and the lesson can be entered
// again.
TEST_F(ProgramTest, ARoomProcessKilledBringsTheListBackAndTheLessonCanBeEnteredAgain) {
  auto rtmp = RtmpServer::Start();
  ASSERT_TRUE(rtmp);
  auto courses = CourseServiceFixture::Start(rtmp->baseUrl());
  ASSERT_TRUE(courses);
  auto entrances = [&] {
    int count = 0;
    for (const auto& line : courses->LoggerLines())
      count += line.message == "enterroomsucc" && line.lessonId == "1004";
    return count;
  };
  Start(courses->ServiceEnvironment());
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(ShowsCourseList());
  const auto roomShows = [&] {
    return WaitUntil(
        [&] { return VisibleWindows(kProgramTitle) == 1 && Pixel(500, 50) == 0xFFFFFF; },
        std::chrono::seconds(30));
  };
  // "进入教室" of the lesson in progress, at (939, 585) of the list.
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "939", "585"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  ASSERT_TRUE(roomShows()) << ReadFile(home_->Sub("program.log"));
  ASSERT_TRUE(WaitUntil([&] { return entrances() == 1; }, std::chrono::seconds(10)));
  const std::string settings = ReadFile(SettingsFilePath());
  ASSERT_FALSE(settings.empty());
  WaitSettled();
  // "上课" at (641, 651): the class is published when the kill comes.
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "641", "651"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  const std::string recording = rtmp->RecordingPath("lesson-1004");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(recording).size() > 30000; }, std::chrono::seconds(30)))
      << rtmp->Logs();

  pid_t room = 0;
  for (const auto& [pid, name] : ProcessesOf(program_->pid(), false))
    if (name == "veltrano")
      room = pid;
  ASSERT_GT(room, 0) << "no room process below the course list";
  ASSERT_EQ(kill(room, SIGKILL), 0);
  const auto killedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      WaitUntil([&] { return VisibleWindows(kProgramTitle) == 1 && Pixel(500, 50) == kTitleBar; },
                std::chrono::seconds(15)));
  std::printf("the course list came back %.2f s after the kill\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count());
  // Reaped by the course list, which runs on; nothing else of the program's process
  // group (which the room process and its helpers share) outlives it.
  auto others = [&] {
    std::string names;
    for (const auto& [pid, name] : ProcessesOf(program_->pid(), true))
      if (pid != program_->pid())
        names += name + " ";
    return names;
  };
  EXPECT_TRUE(WaitUntil([&] { return Gone(room) && others().empty(); }, std::chrono::seconds(10)))
      << others();
  EXPECT_TRUE(program_->Running());
  EXPECT_EQ(ReadFile(SettingsFilePath()), settings);
  // What went out before the kill decodes, its video timestamps rising.
  const std::string decoded = home_->Sub("decode.txt");
  EXPECT_TRUE(RunSync({"ffmpeg", "-v", "error", "-i", recording, "-f", "null", "-"}, decoded))
      << ReadFile(decoded);
  ASSERT_TRUE(RunSync({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                       "packet=dts_time", "-of", "csv=p=0", recording},
                      decoded));
  std::istringstream times(ReadFile(decoded));
  double previous = -1;
  int packets = 0;
  for (std::string line; std::getline(times, line);) {
    if (line.empty() || line == "N/A")
      continue;
    EXPECT_GT(std::atof(line.c_str()), previous) << "video packet " << packets;
    previous = std::atof(line.c_str());
    ++packets;
  }
  EXPECT_GT(packets, 10);

  // The lesson again: a new room process enters it.
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "939", "585"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  ASSERT_TRUE(roomShows()) << ReadFile(home_->Sub("program.log"));
  EXPECT_TRUE(WaitUntil([&] { return entrances() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(ReadFile(SettingsFilePath()), settings);

  // Closed before the class (its close button at (1000, 17)): the list again, then the
  // program ends with nothing of it left.
  WaitSettled();
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "1000", "17"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  ASSERT_TRUE(
      WaitUntil([&] { return VisibleWindows(kProgramTitle) == 1 && Pixel(500, 50) == kTitleBar; },
                std::chrono::seconds(30)));
  ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
  ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
  EXPECT_EQ(Exit(), 1);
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

// The program's peak resident memory so far (VmHWM of its process), in MiB; -1 when
// it cannot be read.
long PeakMemoryMb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6) / 1024;
  return -1;
}

// Settings files that were not written by the program (a broken sync tool, a hand edit,
// someone who wants the start to fail): the login window opens as quickly and with as
// little memory as with no file at all, no text reaches the toolkit that is not UTF-8,
// closing leaves the file byte for byte and nothing of the program runs on.
TEST_F(ProgramTest, AHostileSettingsFileNeitherSlowsTheStartNorReachesTheScreenUnrepaired) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string hugeLine =
      "[Login]\nusername=13900139000\nx=" + std::string(100 * 1024 * 1024, 'a') +
      "\n[Device]\nAudioID=x\n";
  const Case cases[] = {
      {"no file at all", ""},
      {"a 100 MB line", hugeLine},
      {"a remembered login that is not UTF-8",
       "[Login]\nusername=139\xff\xfe"
       "001\xe6\x9c 39\xc0\xaf"
       "000\xed\xa0\x80\n"
       "password=12\xff"
       "3456\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SettingsFilePath());
    if (!c.text.empty())
      WriteText(SettingsFilePath(), c.text);
    const std::string log = home_->Sub("program.log");
    std::filesystem::remove(log);
    const auto started = std::chrono::steady_clock::now();
    program_ = ChildProcess::Start({VT_PROGRAM}, {}, log);
    ASSERT_TRUE(program_);
    ASSERT_TRUE(
        RunUntil([&] { return VisibleWindows(kProgramTitle) == 1; }, std::chrono::seconds(30)))
        << ReadFile(log);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peakMb = PeakMemoryMb(program_->pid());
    std::printf("%s: the login window showed after %.2f s, peak memory %ld MB\n", c.what, seconds,
                peakMb);
    // Without a file the window shows within a second or two and the program peaks
    // near 80 MB; reading a 100 MB line whole took 9.5 s and 270 MB.
    EXPECT_LT(seconds, Scaled(std::chrono::seconds(6)).count() / 1000.0);
    EXPECT_GT(peakMb, 0);
    EXPECT_LT(peakMb, 160);
    WaitSettled();
    EXPECT_EQ(Pixel(500, 50), kLoginBackground);
    ASSERT_TRUE(Input({"mousemove", "--window", "%1", "998", "18"}));
    ASSERT_TRUE(RunSync({"xdotool", "click", "1"}));
    EXPECT_EQ(Exit(), 0);
    const std::string output = ReadFile(log);
    for (const char* complaint : {"Pango-WARNING", "Gtk-WARNING", "CRITICAL", "Invalid UTF-8"})
      EXPECT_EQ(output.find(complaint), std::string::npos) << output;
    EXPECT_TRUE(ProcessesOf(program_->pid(), true).empty());
    EXPECT_EQ(ReadFile(SettingsFilePath()), c.text);
    program_.reset();
  }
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
