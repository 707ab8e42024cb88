// Fixture of the screens' tests: a private X server with a window manager for the
// whole test program, the local course service, a fresh settings, cache and runtime
// folder for each test, the UI thread's loop on GLib, and real input through xdotool.
// The loop is pumped while a helper program runs, so the windows keep answering.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "screens/screen_services.h"
#include "service/course_manager.h"
#include "service/update_check.h"
#include "service/user_manager.h"
#include "support/child_process.h"
#include "support/course_service.h"
#include "support/xvfb_server.h"
#include "uitoolkit/host_window.h"

namespace screens::testing {

// A clock the test moves (seconds since 1970).
struct TestClock {
  long long now = 1'800'000'000;
};

class ScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Fresh service clients on the local course service (the update check asks once per
  // client, so each test has its own), the test clock, the program built beside the
  // tests as the room process, and a recorded process end.
  ScreenServices MakeServices();

  bool RunUntil(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void RunFor(std::chrono::milliseconds time);
  // Runs xdotool with `args`, pumping the loop until it ends. False on failure.
  bool Xdo(std::vector<std::string> args);
  // Starts xdotool with `args` and returns at once (for input into a modal box, whose
  // loop runs inside the call that opened it).
  std::unique_ptr<ChildProcess> XdoLater(std::vector<std::string> args);
  // Runs a small sh script (xdotool steps that must wait for a modal box) and returns
  // at once. While a box runs its own loop, RunUntil only quits once the box is gone.
  std::unique_ptr<ChildProcess> ShellLater(const std::string& script);
  // Waits (pumping the loop) until `child` ends; its exit code, or -1.
  int WaitChild(ChildProcess& child, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // A real click at the centre of `control` of `window`.
  bool Click(UIControl::HostWindowBase& window, UIControl::UIControlBase* control);
  bool Click(UIControl::HostWindowBase& window, const std::string& controlName);
  bool TypeText(const std::string& text);
  bool Key(const std::string& key);
  // The colour of the pixel at client point (x, y) of `window` as 0xRRGGBB, or -1.
  long WindowPixel(UIControl::HostWindowBase& window, int x, int y);
  // Saves the client area of `window` as a PNG.
  bool Screenshot(UIControl::HostWindowBase& window, const std::string& path);
  bool RunTool(std::vector<std::string> argv, const std::string& outputFile = "");
  // Number of visible top-level windows titled `title`.
  int VisibleWindows(const std::string& title);
  // The addresses the browser stand-in was asked to open, in order.
  std::vector<std::string> OpenedAddresses();
  // How many requests whose target contains `part` the service has received.
  int RequestCount(const std::string& part);

  static CourseServiceFixture& service();
  static std::string display();

  std::unique_ptr<platform::MessageLoop> loop_;
  std::unique_ptr<TempDir> home_;
  TestClock clock_;
  std::vector<int> endedWith_;
  std::unique_ptr<UserManager> user_;
  std::unique_ptr<CourseManager> courses_;
  std::unique_ptr<UpdateCheck> update_;
};

// Finds a control by name in `window`'s tree; null when absent.
UIControl::UIControlBase* FindControl(UIControl::HostWindowBase& window, const std::string& name);

// A course list reply body with `lessons`, each {lessonId, courseId, startSeconds,
// onlineText, pptName, pptUrl}.
struct TestLesson {
  std::string lessonId;
  std::string courseId;
  long long start = 0;
  std::string online = "1";
  std::string pptName;
  std::string pptUrl;
};
TestLesson Lesson(std::string lessonId,
                  std::string courseId,
                  long long start,
                  std::string online = "1",
                  std::string pptName = "",
                  std::string pptUrl = "");
std::string LessonListBody(const std::vector<TestLesson>& lessons);

}  // namespace screens::testing
