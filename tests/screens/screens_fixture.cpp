#include "screens_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/message_window.h"
#include "screens/screen_kit.h"
#include "service/service_setup.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/res_path.h"
#include "uitoolkit/ui_control_base.h"

namespace screens::testing {
namespace {

struct SuiteState {
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<CourseServiceFixture> service;
  std::unique_ptr<TempDir> tools;  // the browser stand-in and what it records
};

SuiteState& Suite() {
  static SuiteState state;
  return state;
}

std::string OpenedFile() {
  return Suite().tools->Sub("opened.txt");
}

void WriteBrowserStandIn(const std::string& folder, const std::string& record) {
  std::string path = folder + "/xdg-open";
  std::ofstream script(path);
  script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
  script.close();
  chmod(path.c_str(), 0755);
}

}  // namespace

void ScreensTest::SetUpTestSuite() {
  SuiteState& suite = Suite();
  if (!suite.server) {
    suite.server = XvfbServer::Start(1280, 800, true);
    ASSERT_TRUE(suite.server) << "no X server";
    setenv("DISPLAY", suite.server->display().c_str(), 1);
    // For looking at a test's screen while it runs.
    if (const char* file = getenv("VT_SCREENS_DISPLAY_FILE"))
      std::ofstream(file) << suite.server->display() << "\n";
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The room process runs without camera or microphone on this machine.
    setenv("VELTRANO_FAKE_DEVICES", "1", 1);
    suite.tools = std::make_unique<TempDir>();
    WriteBrowserStandIn(suite.tools->path(), suite.tools->Sub("opened.txt"));
    std::string path = suite.tools->path() + ":" + (getenv("PATH") ? getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
  }
  if (!suite.service) {
    suite.service = CourseServiceFixture::Start();
    ASSERT_TRUE(suite.service) << "no course service";
    for (const std::string& entry : suite.service->ServiceEnvironment()) {
      auto equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
  ASSERT_TRUE(UIControl::InitHostWindows());
  UIControl::RegisterToolkitControls();
  UIControl::SetResFolderForTesting(VT_SKIN_DIR);
}

void ScreensTest::TearDownTestSuite() {}

void ScreensTest::SetUp() {
  ASSERT_TRUE(Suite().service);
  ASSERT_TRUE(service().Reset());
  std::remove(OpenedFile().c_str());
  home_ = std::make_unique<TempDir>();
  for (const char* name : {"config", "cache", "runtime"})
    mkdir(home_->Sub(name).c_str(), 0700);
  setenv("XDG_CONFIG_HOME", home_->Sub("config").c_str(), 1);
  setenv("XDG_CACHE_HOME", home_->Sub("cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home_->Sub("runtime").c_str(), 1);
  loop_ = std::make_unique<platform::MessageLoop>(platform::MessageLoop::Pump::kGlib);
}

void ScreensTest::TearDown() {
  update_.reset();
  courses_.reset();
  user_.reset();
  loop_.reset();
  home_.reset();
}

ScreenServices ScreensTest::MakeServices() {
  ServiceSetup setup = LoadServiceSetup();
  user_ = std::make_unique<UserManager>(setup);
  courses_ = std::make_unique<CourseManager>(setup, *user_);
  update_ = std::make_unique<UpdateCheck>(setup);
  ScreenServices services;
  services.user = user_.get();
  services.courses = courses_.get();
  services.update = update_.get();
  services.addresses = setup.addresses;
  services.roomProgram = VT_PROGRAM;
  services.now = [this] { return clock_.now; };
  services.endProcess = [this](int code) { endedWith_.push_back(code); };
  return services;
}

CourseServiceFixture& ScreensTest::service() {
  return *Suite().service;
}

std::string ScreensTest::display() {
  return Suite().server ? Suite().server->display() : std::string();
}

bool ScreensTest::RunUntil(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  if (condition())
    return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool met = false;
  bool quitting = false;
  // A quit ends the innermost loop: while a box runs its loop inside this one, the
  // condition is only looked at, and the quit waits until the box is gone (or long after
  // the deadline, so a box nobody closes cannot keep the test forever).
  int depth = screens::ModalDepth();
  platform::MessageWindow ticker([&](std::uint32_t id, platform::WParam, platform::LParam) {
    if (id != platform::kWmTimer || quitting)
      return platform::LResult{0};
    met = met || condition();
    auto now = std::chrono::steady_clock::now();
    bool innermost = screens::ModalDepth() == depth;
    if ((innermost && (met || now > deadline)) || now > deadline + std::chrono::seconds(20)) {
      quitting = true;
      loop_->PostQuit(0);
    }
    return platform::LResult{0};
  });
  ticker.SetTimer(1, std::chrono::milliseconds(10));
  loop_->Run();
  ticker.KillTimer(1);
  return met;
}

void ScreensTest::RunFor(std::chrono::milliseconds time) {
  auto until = std::chrono::steady_clock::now() + time;
  RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, time * 2);
}

bool ScreensTest::RunTool(std::vector<std::string> argv, const std::string& outputFile) {
  auto child = ChildProcess::Start(std::move(argv), {"DISPLAY=" + display()}, outputFile);
  if (!child)
    return false;
  std::optional<int> code;
  RunUntil(
      [&] {
        code = child->WaitFor(std::chrono::milliseconds(0));
        return code.has_value();
      },
      std::chrono::seconds(30));
  return code && *code == 0;
}

bool ScreensTest::Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  bool ok = RunTool(std::move(args));
  // Let the events the tool caused arrive and be handled.
  RunFor(std::chrono::milliseconds(150));
  return ok;
}

std::unique_ptr<ChildProcess> ScreensTest::XdoLater(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return ChildProcess::Start(std::move(args), {"DISPLAY=" + display()});
}

std::unique_ptr<ChildProcess> ScreensTest::ShellLater(const std::string& script) {
  return ChildProcess::Start({"sh", "-c", script}, {"DISPLAY=" + display()});
}

int ScreensTest::WaitChild(ChildProcess& child, std::chrono::milliseconds timeout) {
  std::optional<int> code;
  RunUntil(
      [&] {
        code = child.WaitFor(std::chrono::milliseconds(0));
        return code.has_value();
      },
      timeout);
  return code ? *code : -1;
}

bool ScreensTest::Click(UIControl::HostWindowBase& window, UIControl::UIControlBase* control) {
  if (!control)
    return false;
  UIControl::Rect screen = window.GetScreenRect();
  UIControl::Rect r = control->GetRect();
  int x = screen.left + r.left + r.Width() / 2;
  int y = screen.top + r.top + r.Height() / 2;
  return Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool ScreensTest::Click(UIControl::HostWindowBase& window, const std::string& controlName) {
  return Click(window, FindControl(window, controlName));
}

bool ScreensTest::TypeText(const std::string& text) {
  return Xdo({"type", "--delay", "20", text});
}

bool ScreensTest::Key(const std::string& key) {
  return Xdo({"key", key});
}

bool ScreensTest::Screenshot(UIControl::HostWindowBase& window, const std::string& path) {
  UIControl::Rect r = window.GetScreenRect();
  char crop[96];
  std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", r.Width(), r.Height(), r.left, r.top);
  return RunTool({"import", "-window", "root", "-crop", crop, "+repage", path});
}

long ScreensTest::WindowPixel(UIControl::HostWindowBase& window, int x, int y) {
  UIControl::Rect screen = window.GetScreenRect();
  std::string out = home_->Sub("pixel.txt");
  char crop[64];
  std::snprintf(crop, sizeof crop, "1x1+%d+%d", screen.left + x, screen.top + y);
  if (!RunTool({"import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-"}, out))
    return -1;
  std::string text = ReadFile(out);
  std::size_t hash = text.find('#', text.find('\n'));
  if (hash == std::string::npos)
    return -1;
  return std::strtol(text.substr(hash + 1, 6).c_str(), nullptr, 16);
}

int ScreensTest::VisibleWindows(const std::string& title) {
  std::string out = home_->Sub("search.txt");
  RunTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, out);
  std::istringstream lines(ReadFile(out));
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    count += line.empty() ? 0 : 1;
  return count;
}

std::vector<std::string> ScreensTest::OpenedAddresses() {
  std::istringstream lines(ReadFile(OpenedFile()));
  std::vector<std::string> addresses;
  for (std::string line; std::getline(lines, line);)
    addresses.push_back(line);
  return addresses;
}

int ScreensTest::RequestCount(const std::string& part) {
  int count = 0;
  for (const auto& request : service().Requests())
    count += request.target.find(part) != std::string::npos ? 1 : 0;
  return count;
}

UIControl::UIControlBase* FindControl(UIControl::HostWindowBase& window, const std::string& name) {
  UIControl::UIControlBase* root = window.GetAdapter()->GetRoot();
  return root ? root->FindChildByName(name) : nullptr;
}

TestLesson Lesson(std::string lessonId,
                  std::string courseId,
                  long long start,
                  std::string online,
                  std::string pptName,
                  std::string pptUrl) {
  TestLesson lesson;
  lesson.lessonId = std::move(lessonId);
  lesson.courseId = std::move(courseId);
  lesson.start = start;
  lesson.online = std::move(online);
  lesson.pptName = std::move(pptName);
  lesson.pptUrl = std::move(pptUrl);
  return lesson;
}

std::string LessonListBody(const std::vector<TestLesson>& lessons) {
  std::ostringstream body;
  body << R"({"retCode":"0","retMsg":"ok","lessonList":[)";
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    const TestLesson& l = lessons[i];
    body << (i ? "," : "") << R"({"lessonId":")" << l.lessonId << R"(","courseId":")" << l.courseId
         << R"(","coursePicture":"","lessonStartTimeNum":")" << l.start * 1000
         << R"(","lessonStartTimeStr":"09:00","lessonEndTimeNum":")" << (l.start + 2700) * 1000
         << R"(","lessonEndTimeStr":"09:45","lessonStartDate":"2027-01-15","lessonTitle":"课时)"
         << l.lessonId << R"(","courseTitle":"课程)" << l.courseId
         << R"(","courseCode":"C1","lessonOnLine":")" << l.online << R"(","pptFlagName":")"
         << l.pptName << R"(","pptFlagUrl":")" << l.pptUrl << R"("})";
  }
  body << "]}";
  return body.str();
}

}  // namespace screens::testing
