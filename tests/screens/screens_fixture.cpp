/*
 * Gives the screens' tests a display, a local course service and an environment of their own. What
 * lasts for the whole process sits in one static state shared by the suites, set up before the
 * first test. SetUp then clears what an earlier test left there and points the settings, cache and
 * runtime folders at a new directory. A test body calls MakeServices for its clients, which the
 * fixture owns until TearDown.
 */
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
  bool started = false;
  std::unique_ptr<CourseServiceFixture> service;
  std::unique_ptr<TempDir> tools;  // the browser stand-in and what it records
  std::unique_ptr<TempDir> data;   // the user's data folder
};

SuiteState& Suite() {
  static SuiteState state;
  return state;
}

std::string OpenedFile() {
  return Suite().tools->Sub("opened.txt");
}

// The script appends its first argument as one line, so several opened addresses keep their order.
// `record` stands in single quotes in the script and must not contain one.
void WriteBrowserStandIn(const std::string& folder, const std::string& record) {
  std::string path = folder + "/xdg-open";
  std::ofstream script(path);
  script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
  script.close();
  chmod(path.c_str(), 0755);
}

}  // namespace

// Runs once per test class, hence the guards. A failed service start leaves the pointer null, so
// the next suite tries again.
void ScreensTest::SetUpTestSuite() {
  SuiteState& suite = Suite();
  if (!suite.started) {
    // GTK keeps the recently used files (which the file chooser lists first) in the
    // data folder, read once per process: a private one, before GTK starts.
    suite.data = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", suite.data->path().c_str(), 1);
  }
  StartDisplay(1280, 800);
  if (!suite.started) {
    suite.started = true;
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
      // Splits at the first '=' only: "A=b=c" sets A to "b=c".
      auto equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
}

// Releases nothing, because later suites reuse the state; it goes at process exit.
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
  X11Test::SetUp();
}

void ScreensTest::TearDown() {
  // `courses_` was built on `*user_` and goes first. A derived fixture must destroy its windows
  // before calling this, since their services hold raw pointers to these clients.
  update_.reset();
  courses_.reset();
  user_.reset();
  X11Test::TearDown();
  home_.reset();
}

int ScreensTest::ModalDepth() const {
  // Without the qualifier this would call itself.
  return screens::ModalDepth();
}

// A second call in the same test destroys the clients that the first result points to.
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
  // Reads the clock at each call, so a test can move `clock_.now` after the screens are built.
  services.now = [this] { return clock_.now; };
  services.endProcess = [this](int code) { endedWith_.push_back(code); };
  return services;
}

CourseServiceFixture& ScreensTest::service() {
  return *Suite().service;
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
  // A request counts once, however often `part` occurs in its target.
  for (const auto& request : service().Requests())
    count += request.target.find(part) != std::string::npos ? 1 : 0;
  return count;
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

// Values go in unescaped, so a quote or backslash would break the JSON. Times are milliseconds and
// a lesson lasts 2700 s: start 1800000000 gives 1800000000000 and 1800002700000. The readable
// dates are fixed and do not follow `start`.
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
