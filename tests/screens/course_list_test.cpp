// The course list window against the local course service: pages, countdowns and
// statuses, the presentation button, refresh, the main menu, logout, the about box, and
// entering a lesson, which starts the real program in room mode.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "screens/about_dlg.h"
#include "screens/ui_course_main.h"
#include "screens_fixture.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

namespace screens::testing {
namespace {

using namespace UIControl;

// The children of this process started from `program`.
std::vector<pid_t> ChildrenRunning(const std::string& program) {
  // Walks the numbered directories of /proc and keeps those whose parent is this process and whose
  // executable is `program`. The exe link gives a resolved path, so `program` has to be one as
  // well.
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc)
    return found;
  while (dirent* entry = readdir(proc)) {
    // Names that are not numbers, such as "self", give 0 here and are passed over.
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ")", so the last one is
    // searched for. From "12 (a) b) S 7" the text after it is "S 7": state S, parent 7.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    // A child that has ended but was not yet waited for stays in /proc with state Z; it does not
    // count as running.
    if (parent != getpid() || state == "Z")
      continue;
    char exe[4096] = {};
    // readlink writes no terminating NUL, so the string is built from the returned length. Until a
    // forked child has executed the new program, this link still names the test program, so the
    // child is not found too early.
    ssize_t length =
        readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (length > 0 && std::string(exe, length) == program)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// NUL-separated entries of a /proc file.
std::vector<std::string> ProcEntries(pid_t pid, const char* file) {
  std::string data = ReadFile("/proc/" + std::to_string(pid) + "/" + file);
  std::vector<std::string> entries;
  std::size_t start = 0;
  // Each NUL closes one entry: "a\0bc\0" gives "a" and "bc". Text after the last NUL would be
  // dropped.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\0') {
      entries.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  return entries;
}

class CourseListTest : public ScreensTest {
 protected:
  void TearDown() override {
    // The windows go before the base fixture is taken down. Left to the destructor, they would
    // outlive what TearDown removes.
    main_.reset();
    ScreensTest::TearDown();
  }

  // Builds the windows and signs the demo account in; the list the service answers is
  // `lessons` (the service's own seed lessons when null).
  void SignIn(const std::vector<TestLesson>* lessons, ScreenServices services) {
    if (lessons) {
      // Set before the window exists, so that the first list request after the login already gets
      // this answer.
      ASSERT_TRUE(service().SetScenario("list", "body", LessonListBody(*lessons), 100));
    }
    main_ = std::make_unique<UICourseMain>(std::move(services));
    ASSERT_EQ(main_->Build(), 1);
    ASSERT_TRUE(RunUntil([&] { return main_->loginWindow().window().IsWindowVisible(); }));
    // The login window is waited for but not typed into: the login is made on user_ directly, and
    // the main window has to appear as a result.
    ASSERT_TRUE(
        user_->Login(CourseServiceFixture::kDemoAccount, CourseServiceFixture::kDemoPassword));
    ASSERT_TRUE(RunUntil([&] { return main_->window().IsWindowVisible(); }));
    // Page 1 also becomes current when the list is empty, so this wait serves lists of any length.
    ASSERT_TRUE(RunUntil([&] { return main_->pageSelect().GetCurrentPage() == 1; }));
    ASSERT_TRUE(WaitSettled(main_->window()));
  }
  void SignIn(const std::vector<TestLesson>* lessons) { SignIn(lessons, MakeServices()); }

  TextControl* Status(int index) {
    // The second of the two "offsettime" texts is the status.
    UIControlBase* root = main_->item(index).root();
    TextControl* last = nullptr;
    for (UIControlBase* child : root->Children()) {
      // No break here: a later match replaces an earlier one, which is how the second text is
      // picked.
      if (child->GetName() == "offsettime")
        last = dynamic_cast<TextControl*>(child);
    }
    return last;
  }
  // Stops at the first "offsettime" child, where Status keeps the last. Only the order of the
  // row's children tells the two apart.
  TextControl* Label(int index) {
    for (UIControlBase* child : main_->item(index).root()->Children()) {
      if (child->GetName() == "offsettime")
        return dynamic_cast<TextControl*>(child);
    }
    return nullptr;
  }
  ButtonControl* Ppt(int index) {
    return dynamic_cast<ButtonControl*>(main_->item(index).root()->FindChildByName("update_ppt"));
  }
  std::string CountText() {
    // A missing control gives an empty text, so the comparison in the test fails and no null
    // pointer is used.
    auto* count = dynamic_cast<TextControl*>(FindControl(main_->window(), "count"));
    return count ? count->GetText() : "";
  }
  // One entry per slot of the page, true only if the item counts itself as shown and its root
  // control is visible too. The tests compare with four entries, so kItemCount has to be 4.
  std::vector<bool> Shown() {
    std::vector<bool> shown;
    for (int i = 0; i < UICourseMain::kItemCount; ++i)
      shown.push_back(main_->item(i).IsShown() && main_->item(i).root()->IsVisible());
    return shown;
  }

  // Null until SignIn has run; the helpers above use it without a check.
  std::unique_ptr<UICourseMain> main_;
};

TEST_F(CourseListTest, SixLessonsShowStatusesCountdownAndTwoPages) {
  long long t = clock_.now;
  // Four lessons for page 1 and two for page 2. 11 is 5 seconds too early to enter, 12 and 13
  // carry other states, 14 has passed its start time without a state being given, and 16 has an
  // address that must not be opened.
  std::vector<TestLesson> lessons = {
      Lesson("11", "1", t + 20 * 60 + 5),
      Lesson("12", "1", t - 600, "2"),
      Lesson("13", "1", t - 7200, "3"),
      Lesson("14", "1", t - 60),
      Lesson("15", "2", t + 2 * 86400 + 3600 + 60 + 1, "1", "课件", "http://127.0.0.1:9/deck.pptx"),
      Lesson("16", "2", t + 86400, "1", "坏地址", "file:///etc/passwd"),
  };
  SignIn(&lessons);
  EXPECT_EQ(CountText(), "6");
  EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true}));
  // The key is the lesson id followed by the second argument: "11" and "1" give "111", and further
  // down "15" and "2" give "152".
  EXPECT_EQ(main_->item(0).lessonKey(), "111");
  EXPECT_EQ(main_->item(3).lessonKey(), "141");
  auto* title = dynamic_cast<TextControl*>(main_->item(0).root()->FindChildByName("coursetitle"));
  EXPECT_EQ(title->GetText(), "课时11");
  auto* time = dynamic_cast<TextControl*>(main_->item(0).root()->FindChildByName("coursetime"));
  // The start is clock_.now plus 1205 seconds, so this text changes with the clock the fixture
  // starts from.
  EXPECT_EQ(time->GetText(), "2027-01-15 09:00");

  struct Expected {
    const char* status;
    bool label;
    bool enter;
  };
  // One row per slot: waiting, in class, over, and start time passed. The last keeps its label and
  // a countdown of zeros, and can be entered like the lesson in class.
  const Expected expected[] = {{"0天0小时20分5秒", true, false},
                               {"正在上课中", false, true},
                               {"已上课", false, false},
                               {"00天00小时00分00秒", true, true}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Status(i)->GetText(), expected[i].status) << i;
    EXPECT_EQ(Label(i)->IsVisible(), expected[i].label) << i;
    EXPECT_EQ(main_->item(i).enterButton()->IsEnabled(), expected[i].enter) << i;
    EXPECT_FALSE(Ppt(i)->IsVisible()) << i;
  }

  // Five seconds later the countdown is below 20 minutes 1 second: enter is usable.
  clock_.now += 5;
  // Moving the clock changes no control by itself; the loop has to run until the window works out
  // the countdown again. 1205 - 5 = 1200 seconds, which is exactly 20 minutes.
  EXPECT_TRUE(RunUntil([&] { return main_->item(0).enterButton()->IsEnabled(); }));
  EXPECT_EQ(Status(0)->GetText(), "0天0小时20分0秒");

  // "ptn2" goes a page forward and "ptn3" a page back.
  ASSERT_TRUE(Click(main_->window(), "ptn2"));
  ASSERT_TRUE(RunUntil([&] { return main_->pageSelect().GetCurrentPage() == 2; }));
  EXPECT_EQ(Shown(), (std::vector<bool>{true, true, false, false}));
  // The same four items serve every page: item 0 held lesson 11 and now holds lesson 15.
  EXPECT_EQ(main_->item(0).lessonKey(), "152");
  // Five seconds have passed since the list came.
  EXPECT_EQ(Status(0)->GetText(), "2天1小时0分56秒");
  EXPECT_FALSE(main_->item(0).enterButton()->IsEnabled());
  ASSERT_TRUE(Ppt(0)->IsVisible());
  EXPECT_EQ(Ppt(0)->GetText(), "课件");

  // The presentation address comes from a service reply: only http(s) is opened.
  ASSERT_TRUE(Click(main_->window(), Ppt(1)));
  ASSERT_TRUE(Click(main_->window(), Ppt(0)));
  ASSERT_TRUE(RunUntil([&] { return !OpenedAddresses().empty(); }));
  // Gives a late opening of the file address time to show up before the list is compared.
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(OpenedAddresses(), std::vector<std::string>{"http://127.0.0.1:9/deck.pptx"});

  ASSERT_TRUE(Click(main_->window(), "ptn3"));
  EXPECT_TRUE(RunUntil([&] { return main_->pageSelect().GetCurrentPage() == 1; }));
  EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true}));
}

// Four lessons to a page: the page buttons show only when there is a second page, the
// last page holds what is left, and "next" ends there. Rows at the edges of a page.
struct PagesCase {
  int lessons;
  // The lessons divided by four, rounded up: 9 lessons give 3 pages, with 9 - 2 * 4 = 1 on the
  // last, while 8 give 2 pages and a full last one.
  int pages;
  int onLastPage;
};

// GoogleTest finds this through the namespace of PagesCase, so it must stay beside the type;
// without it a failing case is printed as raw bytes.
void PrintTo(const PagesCase& c, std::ostream* os) {
  *os << c.lessons << " lessons";
}

class CourseListPagesTest : public CourseListTest,
                            public ::testing::WithParamInterface<PagesCase> {};

TEST_P(CourseListPagesTest, LessonsFillPagesOfFour) {
  const PagesCase& c = GetParam();
  std::vector<TestLesson> lessons;
  // Ids from 30 up keep the keys distinct, and starts a day or more ahead keep the lessons in the
  // waiting state.
  for (int i = 0; i < c.lessons; ++i)
    lessons.push_back(Lesson(std::to_string(30 + i), "1", clock_.now + 86400 * (i + 1)));
  SignIn(&lessons);
  EXPECT_EQ(CountText(), std::to_string(c.lessons));
  EXPECT_EQ(main_->pageSelect().GetPageCount(), c.pages);
  auto* next = dynamic_cast<ButtonControl*>(FindControl(main_->window(), "ptn2"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->IsVisible(), c.pages > 1);
  EXPECT_EQ(FindControl(main_->window(), "ptn3")->IsVisible(), c.pages > 1);
  // Clicks "next" pages - 1 times and checks that each page left behind was full. With a single
  // page the body does not run.
  for (int page = 1; page < c.pages; ++page) {
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true})) << "page " << page;
    ASSERT_TRUE(next->IsEnabled()) << "page " << page;
    ASSERT_TRUE(Click(main_->window(), next));
    ASSERT_TRUE(RunUntil([&] { return main_->pageSelect().GetCurrentPage() == page + 1; }));
  }
  std::vector<bool> last(4, false);
  std::fill_n(last.begin(), c.onLastPage, true);
  EXPECT_EQ(Shown(), last);
  // Either state will do: with one page the button is hidden, on the last of several it may stay
  // visible if it is disabled.
  EXPECT_FALSE(next->IsVisible() && next->IsEnabled());  // no further, empty page
}

INSTANTIATE_TEST_SUITE_P(CourseList,
                         CourseListPagesTest,
                         ::testing::Values(PagesCase{4, 1, 4},
                                           PagesCase{5, 2, 1},
                                           PagesCase{8, 2, 4},
                                           PagesCase{9, 3, 1}),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores here, and each
                           // name must be unique: the first case becomes "4Lessons".
                           return std::to_string(info.param.lessons) + "Lessons";
                         });

TEST_F(CourseListTest, EmptyListShowsTheNotice) {
  // An empty list, not a null pointer: null would leave the service's seed lessons in place.
  std::vector<TestLesson> none;
  SignIn(&none);
  EXPECT_EQ(CountText(), "0");
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(main_->emptyNotice()->IsVisible());
  EXPECT_FALSE(FindControl(main_->window(), "ptn2")->IsVisible());
  EXPECT_FALSE(FindControl(main_->window(), "ptn3")->IsVisible());
}

TEST_F(CourseListTest, RefreshAndTheCourseTabAskAgain) {
  SignIn(nullptr);
  // Signing in alone leads to two list requests. Waiting for the second keeps it from being taken
  // for the answer to a click below.
  ASSERT_TRUE(RunUntil([&] { return RequestCount("/course/list") == 2; }));
  EXPECT_EQ(main_->memberName()->GetText(), "王老师");
  ASSERT_TRUE(Click(main_->window(), "ptn1"));
  EXPECT_TRUE(RunUntil([&] { return RequestCount("/course/list") == 3; }));
  ASSERT_TRUE(Click(main_->window(), "mycourse"));
  EXPECT_TRUE(RunUntil([&] { return RequestCount("/course/list") == 4; }));
}

TEST_F(CourseListTest, MenuOpensClosesAndLogoutBringsBackTheLoginWindow) {
  SignIn(nullptr);
  EXPECT_FALSE(main_->menu().IsShown());
  ASSERT_TRUE(Click(main_->window(), "menu"));
  EXPECT_TRUE(main_->menu().IsShown());
  ASSERT_TRUE(Click(main_->window(), "menu"));
  EXPECT_FALSE(main_->menu().IsShown());
  ASSERT_TRUE(Click(main_->window(), "menu"));
  ASSERT_TRUE(main_->menu().IsShown());
  // A press on the title bar closes it too.
  Rect screen = main_->window().GetScreenRect();
  // mousemove takes screen coordinates, so the window's corner is added; 20 pixels down lies in
  // the title bar.
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(screen.left + 600), std::to_string(screen.top + 20),
                   "click", "1"}));
  EXPECT_FALSE(main_->menu().IsShown());

  // "使用帮助" opens the help page with the token.
  ASSERT_TRUE(Click(main_->window(), "menu"));
  ASSERT_TRUE(Click(main_->window(), "help"));
  EXPECT_FALSE(main_->menu().IsShown());
  // The address is written by a started program, so it arrives some time after the click.
  ASSERT_TRUE(RunUntil([&] { return OpenedAddresses().size() == 1; }));
  EXPECT_EQ(OpenedAddresses()[0],
            service().baseUrl() + "/web/tool/usage/info?token=" + user_->GetToken());

  // "设备测试" without a device test in the services only closes the menu (the dialog
  // itself is tested in tests/devicetest).
  ASSERT_TRUE(Click(main_->window(), "menu"));
  ASSERT_TRUE(Click(main_->window(), "check"));
  EXPECT_FALSE(main_->menu().IsShown());
  // Only the main window carries the program title, so no second window with it has opened.
  EXPECT_EQ(VisibleWindows(kProgramTitle), 1);

  ASSERT_TRUE(Click(main_->window(), "menu"));
  ASSERT_TRUE(Click(main_->window(), "logout"));
  // Both windows are checked in one wait, since either of them may change first.
  EXPECT_TRUE(RunUntil([&] {
    return main_->loginWindow().window().IsWindowVisible() && !main_->window().IsWindowVisible();
  }));
  // The name falls back to the text that asks for a login, and the token is gone from user_ as
  // well.
  EXPECT_EQ(main_->memberName()->GetText(), "请登陆");
  EXPECT_EQ(user_->GetToken(), "");
}

TEST_F(CourseListTest, MenuOpensTheAboutBox) {
  SignIn(nullptr);
  ASSERT_TRUE(Click(main_->window(), "menu"));
  UIControlBase* about = FindControl(main_->window(), "about");
  Rect screen = main_->window().GetScreenRect();
  // This rectangle counts from the window's corner while xdotool moves in screen coordinates, so
  // both are added, and half the size leads to the middle of the entry.
  Rect r = about->GetRect();
  // The box is modal: its input comes from one xdotool run started before the click.
  auto input = XdoLater({"mousemove", std::to_string(screen.left + r.left + r.Width() / 2),
                         std::to_string(screen.top + r.top + r.Height() / 2), "click", "1",
                         "search", "--sync", "--onlyvisible", "--name", "^提示$", "sleep", "0.4",
                         "mousemove", "--window", "%1", "240", "408", "click", "1"});
  // The search with --sync holds xdotool until the box is on screen. %1 is the window it found, so
  // 240,408 counts from the corner of the box.
  ASSERT_TRUE(input);
  EXPECT_EQ(WaitChild(*input), 0);
  EXPECT_TRUE(RunUntil([&] { return VisibleWindows("提示") == 0; }));
  EXPECT_FALSE(main_->menu().IsShown());
}

// Looks at a running about box from inside its loop.
struct AboutLook {
  bool seen = false;
  bool buttonVisible = false;
  bool buttonEnabled = false;
  // The last text among the root's direct children, see LookAt.
  std::string version;
};

AboutLook LookAt(AboutDlg& about) {
  AboutLook look;
  // Callers look only while the dialog runs, when its controls exist.
  look.seen = about.dialog().IsRunning();
  ButtonControl* button = about.updateButton();
  look.buttonVisible = button->IsVisible();
  look.buttonEnabled = button->IsEnabled();
  for (UIControlBase* child : about.dialog().GetAdapter()->GetRoot()->Children()) {
    // Each text replaces the one before, so the version has to be the last TextControl directly
    // under the root.
    if (auto* text = dynamic_cast<TextControl*>(child))
      look.version = text->GetText();
  }
  return look;
}

TEST_F(CourseListTest, AboutBoxShowsVersionAndTheUpdateState) {
  // Called for what it sets up in the fixture; the returned services are not needed, as the box is
  // built from update_ alone.
  MakeServices();
  ASSERT_TRUE(service().SetUpgradeAnswer("1.1.0.29", "http://127.0.0.1:9/new.deb"));
  // The answer is held back 1.5 seconds: the first looks, 50 ms apart, see the box without it, and
  // the click after 3 seconds comes when it is there.
  ASSERT_TRUE(service().SetScenario("upgrade", "delay", "1500"));
  AboutDlg about(*update_);
  // The watcher reads the box through this pointer, so the same watcher can follow the second box
  // later.
  AboutDlg* current = &about;
  std::vector<AboutLook> looks;
  // Run does not return while the box is open. The timer's messages are handled inside the box's
  // own loop, so the looks are taken there; ticks with no box running are ignored.
  platform::MessageWindow watcher([&](std::uint32_t id, platform::WParam, platform::LParam) {
    if (id == platform::kWmTimer && current->dialog().IsRunning())
      looks.push_back(LookAt(*current));
    return platform::LResult{0};
  });
  watcher.SetTimer(1, std::chrono::milliseconds(50));
  // Opened before the check ran: no update button until the answer; then it opens the
  // update address, and "确定" closes the box with 1.
  auto input = ShellLater(
      "xdotool search --sync --onlyvisible --name '^提示$' > /dev/null; sleep 3; "
      "xdotool search --onlyvisible --name '^提示$' mousemove --window %1 315 191 click 1 "
      "sleep 0.5 mousemove --window %1 240 408 click 1");
  ASSERT_TRUE(input);
  EXPECT_EQ(about.Run(nullptr), 1);
  watcher.KillTimer(1);
  EXPECT_EQ(WaitChild(*input), 0);
  ASSERT_FALSE(looks.empty());
  // The first look falls before the answer and the last one after it, just before the box closes.
  EXPECT_EQ(looks.front().version, "V1.1.0.28");
  EXPECT_FALSE(looks.front().buttonVisible);
  EXPECT_TRUE(looks.back().buttonVisible);
  EXPECT_TRUE(looks.back().buttonEnabled);
  // The browser is started and not waited for: what it was given may be written a
  // moment after the box has closed.
  EXPECT_TRUE(RunUntil([&] { return !OpenedAddresses().empty(); }));
  EXPECT_EQ(OpenedAddresses(), std::vector<std::string>{"http://127.0.0.1:9/new.deb"});
  EXPECT_EQ(RequestCount("/usage/upgrade"), 1);

  // A second box in the same process does not ask again and shows the answer at once.
  AboutDlg again(*update_);
  // Switched before the new timer starts, and the old looks are cleared, so that front() below is
  // the first look at the second box.
  current = &again;
  looks.clear();
  watcher.SetTimer(2, std::chrono::milliseconds(50));
  auto cancel = XdoLater({"search", "--sync", "--onlyvisible", "--name", "^提示$", "sleep", "0.4",
                          "mousemove", "--window", "%1", "350", "408", "click", "1"});
  // The click at 350,408 hits the other button, which closes the box with 0.
  EXPECT_EQ(again.Run(nullptr), 0);
  watcher.KillTimer(2);
  ASSERT_FALSE(looks.empty());
  EXPECT_TRUE(looks.front().buttonVisible);
  EXPECT_EQ(RequestCount("/usage/upgrade"), 1);
}

TEST_F(CourseListTest, EnteringStartsTheRoomProcessAndTheListComesBackWhenItEnds) {
  SignIn(nullptr);
  // Which seed lessons can be entered is up to the service, so they are searched for. One is
  // required; a second only adds the check of a double enter, and -1 leaves that out.
  std::vector<int> usable;
  for (int i = 0; i < UICourseMain::kItemCount; ++i) {
    if (main_->item(i).IsShown() && main_->item(i).enterButton()->IsEnabled())
      usable.push_back(i);
  }
  ASSERT_FALSE(usable.empty()) << "no lesson of the seed list can be entered";
  int entering = usable[0];
  int other = usable.size() > 1 ? usable[1] : -1;
  // A copy, so that it stays the same when the list is filled again.
  LessonInfo lesson = main_->item(entering).lesson();
  int lists = RequestCount("/course/list");

  ASSERT_TRUE(Click(main_->window(), main_->item(entering).enterButton()));
  ASSERT_TRUE(RunUntil([&] { return !ChildrenRunning(VT_PROGRAM).empty(); }));
  // Found only once the child runs the new program, so the arguments and environment read below
  // are the room's and not the test's own.
  pid_t room = ChildrenRunning(VT_PROGRAM).front();
  EXPECT_EQ(main_->pendingItem(), &main_->item(entering));
  EXPECT_FALSE(main_->item(entering).enterButton()->IsEnabled());

  std::vector<std::string> arguments = ProcEntries(room, "cmdline");
  std::string token = user_->GetToken();
  // An empty token would be found at position 0 of every argument, and the loop below would then
  // fail for the wrong reason.
  ASSERT_FALSE(token.empty());
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "RoomID=" + lesson.lessonId),
            arguments.end());
  // The token may travel in the environment but in no argument, since other users can normally
  // read a process's command line.
  for (const std::string& argument : arguments)
    EXPECT_EQ(argument.find(token), std::string::npos) << argument;
  std::vector<std::string> environment = ProcEntries(room, "environ");
  EXPECT_NE(std::find(environment.begin(), environment.end(), "VELTRANO_ROOM_TOKEN=" + token),
            environment.end());

  // Once the room process has entered the room, the list hides.
  EXPECT_TRUE(
      RunUntil([&] { return !main_->window().IsWindowVisible(); }, std::chrono::seconds(30)));
  // The count comes from the service, so the room process has really asked to enter.
  EXPECT_GE(RequestCount("/entrance"), 1);

  // A second enter while the room runs does nothing.
  if (other >= 0) {
    // The hidden window cannot be clicked, so the handler is called directly.
    main_->OnEnterClicked(&main_->item(other), main_->item(other).lessonKey());
    EXPECT_EQ(main_->pendingItem(), &main_->item(entering));
    EXPECT_FALSE(main_->item(other).IsEntering());
  }
  // Time for a second room process to appear, if one had been started by mistake.
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(ChildrenRunning(VT_PROGRAM).size(), 1u);

  // The room process ends: the list comes back and is asked again.
  kill(room, SIGKILL);
  // SIGKILL leaves the room no chance to report anything, so the list has to notice the end of the
  // process itself.
  EXPECT_TRUE(
      RunUntil([&] { return main_->window().IsWindowVisible(); }, std::chrono::seconds(20)));
  EXPECT_EQ(main_->pendingItem(), nullptr);
  EXPECT_TRUE(main_->item(entering).enterButton()->IsEnabled());
  // Compared with the count from before entering; any further request will do.
  EXPECT_TRUE(RunUntil([&] { return RequestCount("/course/list") > lists; }));
}

TEST_F(CourseListTest, EnterButtonComesBackWhenTheRoomProcessCannotStart) {
  long long t = clock_.now;
  // A start one minute ahead is within the 20 minutes in which a lesson can be entered.
  std::vector<TestLesson> lessons = {Lesson("21", "3", t + 60)};
  ScreenServices services = MakeServices();
  // Has to be replaced before SignIn, which hands the services over to the window.
  services.roomProgram = home_->Sub("no-such-program");
  SignIn(&lessons, services);
  ASSERT_TRUE(main_->item(0).enterButton()->IsEnabled());
  ASSERT_TRUE(Click(main_->window(), main_->item(0).enterButton()));
  // The failure is known only after the loop has run, and the item is released as a step of its
  // own, so both are waited for.
  EXPECT_TRUE(RunUntil([&] { return main_->roomEntry().LastStartFailed(); }));
  EXPECT_TRUE(RunUntil([&] { return main_->pendingItem() == nullptr; }));
  EXPECT_TRUE(main_->item(0).enterButton()->IsEnabled());
  EXPECT_FALSE(main_->item(0).IsEntering());
  EXPECT_TRUE(main_->window().IsWindowVisible());
}

TEST_F(CourseListTest, ClosingEndsTheProcessWithCodeOne) {
  SignIn(nullptr);
  ASSERT_TRUE(Click(main_->window(), "closebtn"));
  // The exit code is recorded by the fixture and not carried out, so the test lives on to compare
  // it.
  EXPECT_EQ(endedWith_, std::vector<int>{1});
}

}  // namespace
}  // namespace screens::testing
