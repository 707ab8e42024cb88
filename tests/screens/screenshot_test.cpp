// Pictures of the login window and the course list, compared with the committed
// references with a tolerance, so a change of the rendering is noticed. With
// VT_UPDATE_REFERENCES=1 the test writes new references (and the pictures in docs/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "screens/ui_course_main.h"
#include "screens_fixture.h"

namespace screens::testing {
namespace {

// Differing pixels allowed (fonts and anti-aliasing may vary slightly between hosts).
constexpr double kAllowedShare = 0.01;

class ScreenshotTest : public ScreensTest {
 protected:
  void TearDown() override {
    main_.reset();
    ScreensTest::TearDown();
  }

  // Compares `shot` with the reference `name`; 0..1 share of differing pixels, or -1.
  double DifferenceTo(const std::string& shot, const std::string& name) {
    std::string reference = std::string(VT_REFERENCE_DIR) + "/" + name;
    if (std::getenv("VT_UPDATE_REFERENCES")) {
      std::filesystem::create_directories(VT_REFERENCE_DIR);
      std::filesystem::copy_file(shot, reference,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::path docs = std::filesystem::path(VT_REFERENCE_DIR) / "../../../docs";
      std::filesystem::copy_file(shot, docs / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // ImageMagick prints the number of pixels differing by more than the fuzz.
    std::string out = home_->Sub("compare.txt");
    RunTool({"compare", "-metric", "AE", "-fuzz", "12%", shot, reference, "null:"}, out);
    std::string text = ReadFile(out);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
      return -1;
    double differing = std::strtod(text.c_str(), nullptr);
    return differing / (1020.0 * 680.0);
  }

  std::unique_ptr<UICourseMain> main_;
};

TEST_F(ScreenshotTest, LoginWindowLooksAsBefore) {
  main_ = std::make_unique<UICourseMain>(MakeServices());
  ASSERT_EQ(main_->Build(), 1);
  ASSERT_TRUE(RunUntil([&] { return main_->loginWindow().window().IsWindowVisible(); }));
  RunFor(std::chrono::milliseconds(500));
  ASSERT_TRUE(Xdo({"mousemove", "0", "0"}));
  std::string shot = home_->Sub("login.png");
  ASSERT_TRUE(Screenshot(main_->loginWindow().window(), shot));
  double difference = DifferenceTo(shot, "login_window.png");
  ASSERT_GE(difference, 0) << "no reference picture";
  EXPECT_LE(difference, kAllowedShare);
}

TEST_F(ScreenshotTest, CourseListLooksAsBefore) {
  long long t = clock_.now;
  std::vector<TestLesson> lessons = {
      Lesson("31", "1", t + 20 * 60 + 5),
      Lesson("32", "1", t - 600, "2", "第一章课件", "http://127.0.0.1:9/a.pptx"),
      Lesson("33", "1", t - 7200, "3"),
      Lesson("34", "1", t + 86400 + 2 * 3600 + 3 * 60 + 4),
      Lesson("35", "1", t + 3 * 86400),
  };
  ASSERT_TRUE(service().SetScenario("list", "body", LessonListBody(lessons), 100));
  main_ = std::make_unique<UICourseMain>(MakeServices());
  ASSERT_EQ(main_->Build(), 1);
  ASSERT_TRUE(RunUntil([&] { return main_->loginWindow().window().IsWindowVisible(); }));
  ASSERT_TRUE(
      user_->Login(CourseServiceFixture::kDemoAccount, CourseServiceFixture::kDemoPassword));
  ASSERT_TRUE(RunUntil([&] { return main_->window().IsWindowVisible(); }));
  ASSERT_TRUE(RunUntil([&] { return main_->item(4 - 1).IsShown(); }));
  RunFor(std::chrono::milliseconds(800));
  ASSERT_TRUE(Xdo({"mousemove", "0", "0"}));
  std::string shot = home_->Sub("courses.png");
  ASSERT_TRUE(Screenshot(main_->window(), shot));
  double difference = DifferenceTo(shot, "course_list.png");
  ASSERT_GE(difference, 0) << "no reference picture";
  EXPECT_LE(difference, kAllowedShare);
}

}  // namespace
}  // namespace screens::testing
