// Fixture of the screens' tests: the shared X11 fixture, the local course service, and a
// fresh settings, cache and runtime folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/screen_services.h"
#include "service/course_manager.h"
#include "service/update_check.h"
#include "service/user_manager.h"
#include "support/course_service.h"
#include "support/x11_fixture.h"
#include "uitoolkit/host_window.h"

namespace screens::testing {

// A clock the test moves (seconds since 1970).
struct TestClock {
  long long now = 1'800'000'000;
};

class ScreensTest : public X11Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  // Message boxes of the screens run modal loops of their own.
  int ModalDepth() const override;

  // Fresh service clients on the local course service (the update check asks once per
  // client, so each test has its own), the test clock, the program built beside the
  // tests as the room process, and a recorded process end.
  ScreenServices MakeServices();

  // The addresses the browser stand-in was asked to open, in order.
  std::vector<std::string> OpenedAddresses();
  // How many requests whose target contains `part` the service has received.
  int RequestCount(const std::string& part);

  static CourseServiceFixture& service();

  std::unique_ptr<TempDir> home_;
  TestClock clock_;
  std::vector<int> endedWith_;
  std::unique_ptr<UserManager> user_;
  std::unique_ptr<CourseManager> courses_;
  std::unique_ptr<UpdateCheck> update_;
};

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
