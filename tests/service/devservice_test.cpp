// The local course service itself, through plain HTTP: what a newcomer and the other
// tests rely on.
#include <gtest/gtest.h>

#include <ctime>

#include "service/md5.h"
#include "service/service_reply.h"
#include "support/course_service.h"

namespace {

// Starts a course service inside each test and reads it over HTTP, so a change in its replies
// shows here before it confuses tests that build on them. JSON replies pass through the helper
// below. A body that does not decode records a failure and becomes an empty ReplyObject, so the
// test runs on and its field checks fail too. The first test carries the login token into the
// list, entrance and sync addresses; the other two queue scenarios and check which request uses up
// which.
ReplyObject Json(const std::string& body) {
  auto reply = DecodeReply(body);
  EXPECT_TRUE(reply) << body;
  return reply ? *reply : ReplyObject();
}

TEST(DevserviceTest, AnswersTheCatalogueForADemoAccount) {
  auto service = CourseServiceFixture::Start("rtmp://127.0.0.1:19350/live");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->baseUrl().rfind("http://127.0.0.1:", 0), 0u);

  int status = 0;
  // The password travels as the hex MD5 digest of its text. The second login differs by one digit
  // and must get code 2, which shows that the digest is really compared.
  ReplyObject login = Json(service->Get("/web/main/member/login_by_tool?account=13800138000&pass=" +
                                            Md5Hex("123456") + "&version=1.1.0.28",
                                        &status));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(login.Text("retCode"), "0");
  const std::string token = login.Text("token");
  // Fatal, because the token goes into the addresses requested below.
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(Json(service->Get("/web/main/member/login_by_tool?account=13800138000&pass=" +
                              Md5Hex("1234567") + "&version=1.1.0.28"))
                .Text("retCode"),
            "2");

  ReplyObject list = Json(service->Get("/web/tool/course/list?token=" + token));
  ASSERT_EQ(list.Text("retCode"), "0");
  auto lessons = list.Array("lessonList");
  ASSERT_TRUE(lessons);
  ASSERT_GT(lessons->size(), 4u);  // more than one page
  // Start times move with the clock, so they are compared as distances from now. The 60 seconds of
  // tolerance cover the time between the reply and this line: the first lesson may start 240 to
  // 360 seconds ahead.
  const long long now = std::time(nullptr);
  std::vector<long long> startsIn;
  std::vector<std::string> states;
  for (const Json::Value& entry : *lessons) {
    ReplyObject lesson(entry);
    startsIn.push_back(ReplyTimeSeconds(lesson.Text("lessonStartTimeNum")) - now);
    states.push_back(lesson.Text("lessonOnLine"));
  }
  EXPECT_NEAR(startsIn[0], 5 * 60, 60);
  EXPECT_NEAR(startsIn[1], 30 * 60, 60);
  EXPECT_NEAR(startsIn[2], 24 * 3600, 60);
  EXPECT_EQ(states[3], "2");
  EXPECT_EQ(states[4], "3");

  ReplyObject entrance =
      Json(service->Get("/web/tool/control/entrance?token=" + token + "&lessonId=1002"));
  EXPECT_EQ(entrance.Text("retCode"), "0");
  // The address given to Start, followed by "/lesson-" and the lesson id.
  EXPECT_EQ(entrance.Text("videoPushUrl"), "rtmp://127.0.0.1:19350/live/lesson-1002");
  ReplyObject sync = Json(service->Get("/web/tool/control/sync?token=" + token + "&lessonId=1002"));
  EXPECT_EQ(sync.Text("lessonTotalOnline"), "17");

  // A well-formed but unknown token, an empty one and none at all must be refused alike.
  for (const char* path : {"/web/tool/course/list?token=0123456789abcdef0123456789abcdef",
                           "/web/tool/control/entrance?token=&lessonId=1002",
                           "/web/tool/control/sync?lessonId=1002"}) {
    ReplyObject refused = Json(service->Get(path));
    // The default "0" makes a reply without retCode fail here instead of passing as refused.
    EXPECT_NE(refused.Text("retCode", "0"), "0") << path;
    EXPECT_FALSE(refused.Text("retMsg").empty()) << path;
  }

  EXPECT_EQ(service->Get("/download.zip", &status).size(), 6289221u);
  EXPECT_EQ(status, 200);
  std::string picture = service->Get("/pic/page/1002/1.png", &status);
  EXPECT_EQ(status, 200);
  // A PNG file starts with one non-ASCII byte before these three letters, hence the offset 1.
  EXPECT_EQ(picture.substr(1, 3), "PNG");
  for (const std::string& page :
       {std::string("/static/v1.0/html/reg.shtml"), std::string("/static/v1.0/html/lost.shtml"),
        "/web/tool/usage/info?token=" + token, "/my/setting/info/index?token=" + token,
        std::string("/chat/1002")}) {
    EXPECT_NE(service->Get(page, &status).find("<html>"), std::string::npos) << page;
    EXPECT_EQ(status, 200) << page;
  }
}

TEST(DevserviceTest, ScenariosApplyToTheNextRepliesOfTheirKindOnly) {
  auto service = CourseServiceFixture::Start();
  ASSERT_TRUE(service);
  // Both scenarios wait at once. The two upgrade requests use up the "upgrade" one, which has a
  // count of 2, and leave "any" untouched. The page after them takes the 503, and the last upgrade
  // request gets the ordinary reply.
  ASSERT_TRUE(service->SetScenario("upgrade", "code", "15", 2, "stop"));
  ASSERT_TRUE(service->SetScenario("any", "http", "503"));
  int status = 0;
  for (int i = 0; i < 2; ++i) {
    ReplyObject reply = Json(service->Get("/web/tool/usage/upgrade", &status));
    EXPECT_EQ(reply.Text("retCode"), "15");
    EXPECT_EQ(reply.Text("retMsg"), "stop");
  }
  service->Get("/static/v1.0/html/reg.shtml", &status);
  EXPECT_EQ(status, 503);
  EXPECT_EQ(Json(service->Get("/web/tool/usage/upgrade", &status)).Text("retCode"), "0");
  EXPECT_EQ(status, 200);
  // Two upgrades, one page and one more upgrade; setting a scenario does not count as a request.
  EXPECT_EQ(service->Requests().size(), 4u);
}

// The hostile pictures the tests of page pictures ask for, and the entrance replies that
// list them.
TEST(DevserviceTest, EntranceScenariosListChosenPicturesAndTheHostileOnesAreServed) {
  auto service = CourseServiceFixture::Start();
  ASSERT_TRUE(service);
  const std::string token = service->LoginToken();
  ASSERT_FALSE(token.empty());
  const std::string entrance = "/web/tool/control/entrance?token=" + token + "&lessonId=1004";
  ASSERT_TRUE(service->SetScenario("entrance", "pages", "5000"));
  // Two scenarios of one kind are used in the order they were set: first the 5000 pages, then this
  // list.
  ASSERT_TRUE(service->SetScenario("entrance", "pictures", "/pic/bomb/60000x60000.png,/x.png"));
  // Each call asks for the entrance once and so uses up one waiting scenario; the third call finds
  // none left.
  auto pictures = [&] {
    std::vector<std::string> addresses;
    auto list = Json(service->Get(entrance)).Array("lessonPictures");
    EXPECT_TRUE(list);
    for (const Json::Value& address : list.value_or(std::vector<Json::Value>{}))
      addresses.push_back(address.asString());
    return addresses;
  };
  const std::vector<std::string> many = pictures();
  ASSERT_EQ(many.size(), 5000u);
  EXPECT_EQ(many.back(), service->baseUrl() + "/pic/page/1004/5000.png");
  EXPECT_EQ(pictures(), (std::vector<std::string>{service->baseUrl() + "/pic/bomb/60000x60000.png",
                                                  service->baseUrl() + "/x.png"}));
  // The lesson's own again.
  EXPECT_EQ(pictures(), (std::vector<std::string>{service->baseUrl() + "/pic/page/1004/1.png",
                                                  service->baseUrl() + "/pic/page/1004/2.png"}));

  // The size a PNG declares: its IHDR's width and height.
  auto declared = [](const std::string& png) {
    // Reads four bytes, highest first. The cast to unsigned char matters for bytes above 0x7F:
    // 60000 is stored as 00 00 EA 60, and a signed EA would spread its sign over the upper bits.
    auto word = [&](std::size_t at) {
      return static_cast<unsigned long>(static_cast<unsigned char>(png[at])) << 24 |
             static_cast<unsigned long>(static_cast<unsigned char>(png[at + 1])) << 16 |
             static_cast<unsigned long>(static_cast<unsigned char>(png[at + 2])) << 8 |
             static_cast<unsigned long>(static_cast<unsigned char>(png[at + 3]));
    };
    // The chunk type sits at byte 12, the width at 16 and the height at 20, so fewer than 24 bytes
    // cannot hold them. The empty string then matches no expected size.
    return png.size() < 24 || png.compare(12, 4, "IHDR") != 0
               ? std::string()
               : std::to_string(word(16)) + "x" + std::to_string(word(20));
  };
  int status = 0;
  const std::string bomb = service->Get("/pic/bomb/60000x60000.png", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(declared(bomb), "60000x60000");
  // The header promises 3.6 billion pixels, yet the file stays under 300 bytes, so a reader cannot
  // judge the decoded size from the download size.
  EXPECT_LT(bomb.size(), 300u);
  const std::string black = service->Get("/pic/black/20000x20000.png", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(declared(black), "20000x20000");
  // The limit is 2 MiB, for a picture that declares 400 million pixels.
  EXPECT_LT(black.size(), 2u << 20);
  EXPECT_EQ(declared(service->Get("/pic/sized/320x200.png")), "320x200");
  service->Get("/pic/sized/5001x5000.png", &status);
  EXPECT_EQ(status, 404);
}

}  // namespace
