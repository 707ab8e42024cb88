// The service clients end to end against the local course service: login, course
// list with pictures, the room reports with their re-send rule and codes, the update
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/course_manager.h"
#include "service/loop_util.h"
#include "service/update_check.h"
#include "service/user_manager.h"
#include "service/virtual_room.h"
#include "support/canned_http_server.h"
#include "support/course_service.h"

namespace {

using service_test::RunUntil;

// The temporary stream is closed at the end of the statement, so the file is complete on disk when
// the function returns. Binary mode keeps the bytes as given, which lets a later ReadFile compare
// them one to one.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Base of the tests that need the local course service. One service is started per suite and kept
// in a static pointer, while the message loop and the data folder are new for each test. RoomTest
// derives from this class and forms a suite of its own, so the static set-up and tear-down run
// once more for it.
class ClientsTest : public ::testing::Test {
 protected:
  // The static raw pointer takes over ownership here; TearDownTestSuite deletes the service and
  // sets the pointer back to null, so that a later suite starts from a clear state.
  static void SetUpTestSuite() { service_ = CourseServiceFixture::Start().release(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a service that did not
    // start shows up as a failed test and not as a null access.
    ASSERT_NE(service_, nullptr);
    // Tests index and count the recorded requests from zero, such as requests[0] being the login,
    // so they depend on this reset before each test.
    ASSERT_TRUE(service_->Reset());
  }
  // Builds a fresh setup at each call, but with the same address and the same data folder, so a
  // UserManager and a CourseManager in one test store their pictures side by side.
  ServiceSetup Setup() const { return service_test::SetupFor(service_->baseUrl(), data_.path()); }
  // A downloaded picture's file: in the data folder, its name ending in `ending`.
  bool InDataFolder(const std::string& path, const std::string& ending) const {
    // The closing slash keeps a sibling folder whose name merely begins like the data folder from
    // passing the prefix test.
    const std::string folder = data_.path() + "/";
    // rfind with position 0 tests for a prefix, and the search for another slash after it rejects
    // files in subfolders. The length test must come before compare: with a path shorter than the
    // ending the unsigned subtraction would wrap and compare would throw.
    return path.rfind(folder, 0) == 0 && path.find('/', folder.size()) == std::string::npos &&
           path.size() >= ending.size() &&
           path.compare(path.size() - ending.size(), ending.size(), ending) == 0 &&
           std::filesystem::exists(path);
  }
  // The names in the data folder, sorted.
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_.path()))
      names.push_back(entry.path().filename().string());
    // The directory iterator gives names in no fixed order; sorting makes two snapshots comparable
    // with ==.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Shared by the tests of a suite, so scenarios or requests left by one test would reach the next
  // without the reset in SetUp.
  static CourseServiceFixture* service_;
  platform::MessageLoop loop_;
  TempDir data_;
};

CourseServiceFixture* ClientsTest::service_ = nullptr;

// ---- Login -------------------------------------------------------------------------

class LoginListener : public DefaultLoginEvent {
 public:
  // Each result is appended, not overwritten, so the size tells how many logins have been
  // answered. Tests wait for that size and then look at the matching entry.
  void OnLoginFinish(UserManager*, bool ok) override { logins.push_back(ok); }
  void OnLogout(UserManager*) override { ++logouts; }
  void OnDownFace(UserManager*, bool ok) override { faces.push_back(ok); }
  std::vector<bool> logins;
  std::vector<bool> faces;
  int logouts = 0;
};

// Covers a whole session: login, the picture download that follows it, the request as the service
// saw it, and the logout.
TEST_F(ClientsTest, LoginWithADemoAccountGivesTokenNameAndPicture) {
  UserManager user(Setup());
  LoginListener listener;
  ASSERT_TRUE(user.AddHandler("LoginWnd", &listener));
  EXPECT_EQ(user.GetToken(), "7d2b9e41a6c3f05812e4b7d9a0c6f3e5");  // the initial token
  ASSERT_TRUE(user.Login(CourseServiceFixture::kDemoAccount, CourseServiceFixture::kDemoPassword));
  // Waits for the picture and not for the login result. The picture comes second, so both are
  // there for the checks below.
  ASSERT_TRUE(RunUntil(loop_, [&] { return !listener.faces.empty(); }));
  EXPECT_EQ(listener.logins, std::vector<bool>{true});
  EXPECT_EQ(user.GetAccount(), "13800138000");
  EXPECT_EQ(user.GetToken().size(), 32u);
  // The initial token must have been replaced by the one the service handed out.
  EXPECT_NE(user.GetToken(), "7d2b9e41a6c3f05812e4b7d9a0c6f3e5");
  EXPECT_EQ(user.GetMemberName(), "王老师");
  EXPECT_EQ(user.GetMessage(), "登录成功");
  EXPECT_EQ(listener.faces, std::vector<bool>{true});
  EXPECT_TRUE(InDataFolder(user.GetFacePath(), "-13800138000.png")) << user.GetFacePath();
  EXPECT_GT(std::filesystem::file_size(user.GetFacePath()), 0u);
  // Only the digest travels.
  auto requests = service_->Requests();
  ASSERT_FALSE(requests.empty());
  // The login is the first request recorded since the reset. The digest is checked together with
  // the version parameter that follows it, which also fixes their order in the address.
  EXPECT_NE(requests[0].target.find("pass=e10adc3949ba59abbe56e057f20f883e&version=1.1.0.28"),
            std::string::npos);
  // The ampersand ties the search to a parameter value that ends in the plain password.
  EXPECT_EQ(requests[0].target.find("123456&"), std::string::npos);

  // Logout acts before it returns: the loop is not run between the call and the checks. The token
  // becomes empty and does not go back to the initial one.
  user.Logout();
  EXPECT_EQ(listener.logouts, 1);
  EXPECT_EQ(user.GetToken(), "");
  EXPECT_EQ(user.GetAccount(), "");
  EXPECT_EQ(user.GetMemberName(), "");
  EXPECT_EQ(user.GetFacePath(), "");
  EXPECT_EQ(user.GetMessage(), "登录成功");  // the message stays
}

// The digest itself is not inspected. The test relies on the service accepting this account just
// for the digest of the GBK form, so hashing the UTF-8 bytes of this literal would turn the login
// into a refusal.
TEST_F(ClientsTest, ANonAsciiPasswordIsHashedFromItsGbkBytes) {
  UserManager user(Setup());
  LoginListener listener;
  user.AddHandler("LoginWnd", &listener);
  user.Login("13700137000", "教学2024");
  ASSERT_TRUE(RunUntil(loop_, [&] { return !listener.logins.empty(); }));
  EXPECT_EQ(listener.logins, std::vector<bool>{true});
  EXPECT_EQ(user.GetMemberName(), "赵老师");
}

// One UserManager goes through three failures in turn, so each step also shows what the previous
// one left behind: a refusal by the service, a dropped connection and an unusable reply.
TEST_F(ClientsTest, FailedLoginsReportFalseAndANetworkFailureKeepsThePreviousMessage) {
  UserManager user(Setup());
  LoginListener listener;
  user.AddHandler("LoginWnd", &listener);
  user.Login("13800138000", "wrong");
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.logins.size() == 1; }));
  EXPECT_FALSE(listener.logins[0]);
  EXPECT_EQ(user.GetMessage(), "账号或密码错误");
  EXPECT_EQ(user.GetAccount(), "13800138000");  // stored even though it failed
  // A refused login leaves the initial token in place.
  EXPECT_EQ(user.GetToken(), "7d2b9e41a6c3f05812e4b7d9a0c6f3e5");

  // A scenario set without a count alters one reply. Login is not re-sent after a lost connection,
  // unlike the room reports: a second try would meet the normal service and succeed.
  ASSERT_TRUE(service_->SetScenario("login", "drop"));
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.logins.size() == 2; }));
  EXPECT_FALSE(listener.logins[1]);
  // This is still the text of the refusal above, since a dropped connection brings no message of
  // its own.
  EXPECT_EQ(user.GetMessage(), "账号或密码错误");

  ASSERT_TRUE(service_->SetScenario("login", "invalid"));
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.logins.size() == 3; }));
  EXPECT_FALSE(listener.logins[2]);
  // None of the three failures may start a picture download.
  EXPECT_TRUE(listener.faces.empty());
}

TEST_F(ClientsTest, ASuccessWithoutPayloadKeepsTokenAndStartsNoPictureDownload) {
  UserManager user(Setup());
  LoginListener listener;
  user.AddHandler("LoginWnd", &listener);
  ASSERT_TRUE(service_->SetScenario("login", "body", R"({"retCode": "0", "memberInfo": null})"));
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.logins.size() == 1; }));
  EXPECT_TRUE(listener.logins[0]);
  // The reply has no token field, so the token held before stays.
  EXPECT_EQ(user.GetToken(), "7d2b9e41a6c3f05812e4b7d9a0c6f3e5");
  // The reply has no retMsg either; the message then reads "ok".
  EXPECT_EQ(user.GetMessage(), "ok");
  // Numbers and objects where text is expected do not end the process.
  ASSERT_TRUE(service_->SetScenario(
      "login", "body", R"({"retCode": 0, "token": 12345, "memberInfo": {"memberName": ["x"]}})"));
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.logins.size() == 2; }));
  EXPECT_TRUE(listener.logins[1]);
  // A number is taken over as its text, so 12345 becomes "12345", and the numeric retCode 0 counts
  // as success like "0". The array given as memberName becomes an empty name.
  EXPECT_EQ(user.GetToken(), "12345");
  EXPECT_EQ(user.GetMemberName(), "");
  // The two requests are the two logins; a picture download would have made a third.
  EXPECT_EQ(service_->Requests().size(), 2u);  // no picture was asked for
}

// ---- Course list -------------------------------------------------------------------

class CourseListener : public DefaultCourseManagerEvent {
 public:
  void OnCursorLoaded(CourseManager*, bool ok) override { lists.push_back(ok); }
  void OnPicLoaded(CourseManager*,
                   bool ok,
                   const std::string& key,
                   const std::string* path) override {
    // The path may be null, as it is for a failed download. It is stored as "<null>" so that a
    // test can tell a null pointer from an empty path. The text is copied, so nothing depends on
    // the pointer after the call.
    pictures.push_back({ok, key, path ? *path : "<null>"});
  }
  struct Picture {
    bool ok;
    std::string key, path;
  };
  std::vector<bool> lists;
  std::vector<Picture> pictures;
};

// Walks through the normal case with the service's own list, then the lookups outside the list,
// then a refused request that must leave the loaded list alone.
TEST_F(ClientsTest, CourseListArrivesInReplyOrderWithItsPictures) {
  UserManager user(Setup());
  CourseManager courses(Setup(), user);
  LoginListener login;
  CourseListener listener;
  user.AddHandler("LoginWnd", &login);
  courses.AddHandler("UICourseMain", &listener);
  user.Login("13800138000", "123456");
  // The list request needs the token from the login, so the login has to be answered first.
  ASSERT_TRUE(RunUntil(loop_, [&] { return !login.logins.empty(); }));
  ASSERT_TRUE(courses.RequestList());
  // Each of the seven lessons brings one picture result, and these follow the list result, so this
  // wait covers both.
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.pictures.size() == 7; }));
  EXPECT_EQ(listener.lists, std::vector<bool>{true});
  ASSERT_EQ(courses.GetCount(), 7);
  // A lesson key is the lessonId followed directly by the courseId: "1001" and "201" give
  // "1001201".
  EXPECT_EQ(courses.GetLessonKeyAt(0), "1001201");
  EXPECT_EQ(courses.GetLessonAt(3).onlineText, "2");
  EXPECT_EQ(courses.GetLessonAt(4).onlineText, "3");
  LessonInfo soon = courses.GetLesson("1001201");
  EXPECT_EQ(soon.lessonTitle, "一元一次方程");
  // The service places this lesson about five minutes ahead of now. The tolerance accepts 180 to
  // 420 seconds, which leaves room for rounding and for the time the test has taken so far.
  EXPECT_NEAR(static_cast<double>(soon.startTime - std::time(nullptr)), 300.0, 120.0);
  EXPECT_TRUE(InDataFolder(soon.localPicturePath, "-201.png")) << soon.localPicturePath;
  EXPECT_TRUE(std::filesystem::exists(soon.localPicturePath));
  for (const auto& picture : listener.pictures)
    EXPECT_TRUE(picture.ok) << picture.key;
  // Positions run from 0 to 6. One below, one above and an unknown key give an empty lesson or an
  // empty key, not an error.
  EXPECT_TRUE(courses.GetLessonAt(-1).IsEmpty());
  EXPECT_TRUE(courses.GetLessonAt(7).IsEmpty());
  EXPECT_EQ(courses.GetLessonKeyAt(7), "");
  EXPECT_TRUE(courses.GetLesson("nothing").IsEmpty());

  // A wrong token is refused; the list stays.
  user.SetToken("0123456789abcdef0123456789abcdef");
  // The manager was built with the user object and takes the token from it when it sends, so the
  // change made after construction takes effect here.
  courses.RequestList();
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.lists.size() == 2; }));
  EXPECT_FALSE(listener.lists[1]);
  EXPECT_EQ(courses.GetCount(), 7);
}

// Keys are joined without a separator, so "1" with "23" and "12" with "3" both give "123". The
// test pins down what happens then: both lessons stay in the list, but a lookup by that key finds
// the first.
TEST_F(ClientsTest, TwoLessonsWithOneKeyAndAnEmptyPictureAddress) {
  UserManager user(Setup());
  CourseManager courses(Setup(), user);
  CourseListener listener;
  courses.AddHandler("UICourseMain", &listener);
  const std::string pic = service_->baseUrl() + "/pic/course/77.png";
  const std::string bad = service_->baseUrl() + "/no/such.png";
  ASSERT_TRUE(service_->SetScenario("list", "body",
                                    R"({"retCode": "0", "lessonList": [
           {"lessonId": "1", "courseId": "23", "lessonTitle": "first", "coursePicture": ")" +
                                        pic + R"("},
           {"lessonId": "12", "courseId": "3", "lessonTitle": "second", "coursePicture": ")" +
                                        pic + R"("},
           {"lessonId": "5", "courseId": "6", "lessonTitle": "no picture", "coursePicture": ""},
           {"lessonId": "7", "courseId": "8", "lessonTitle": "broken", "coursePicture": ")" +
                                        bad + R"("}
         ]})"));
  courses.RequestList();
  // Four lessons but three results: the empty picture address starts no download and reports
  // nothing.
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.pictures.size() == 3; }));
  ASSERT_EQ(courses.GetCount(), 4);
  EXPECT_EQ(courses.GetLesson("123").lessonTitle, "first");
  // Picture results find their lesson by key. Both downloads for "123" therefore set the path of
  // the lesson at position 0, and the one at position 1 stays without a picture.
  EXPECT_TRUE(InDataFolder(courses.GetLessonAt(0).localPicturePath, "-77.png"));
  EXPECT_EQ(courses.GetLessonAt(1).localPicturePath, "");  // both replies went to the first
  EXPECT_EQ(courses.GetLessonAt(2).localPicturePath, "");
  ASSERT_EQ(listener.pictures.size(), 3u);
  EXPECT_TRUE(listener.pictures[0].ok);
  EXPECT_TRUE(listener.pictures[1].ok);
  EXPECT_EQ(listener.pictures[1].key, "123");
  EXPECT_FALSE(listener.pictures[2].ok);
  EXPECT_EQ(listener.pictures[2].key, "78");
  // A failed download passes a null path, which the listener records under this text.
  EXPECT_EQ(listener.pictures[2].path, "<null>");

  // An empty list empties; a reply without a list keeps what is there.
  ASSERT_TRUE(service_->SetScenario("list", "body", R"({"retCode": "0"})"));
  courses.RequestList();
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.lists.size() == 2; }));
  // The reply was a success without lessonList, so the four lessons stay; the reply below, with an
  // empty array, clears them.
  EXPECT_EQ(courses.GetCount(), 4);
  ASSERT_TRUE(service_->SetScenario("list", "body", R"({"retCode": "0", "lessonList": []})"));
  courses.RequestList();
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.lists.size() == 3; }));
  EXPECT_EQ(listener.lists, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(courses.GetCount(), 0);
}

// Three covers collide by file name, two with each other and one with a presentation page already
// on disk. The stored name must therefore depend on more than the last part of the address.
TEST_F(ClientsTest, PicturesOfOneNameUnderTwoPathsGetTwoFilesAndNoPageIsTaken) {
  UserManager user(Setup());
  CourseManager courses(Setup(), user);
  CourseListener listener;
  courses.AddHandler("UICourseMain", &listener);
  // A presentation page already in the data folder, named as the room names pages.
  WriteFile(data_.Sub("page-1-1.png"), "page one of the presentation");
  const std::string base = service_->baseUrl();
  ASSERT_TRUE(service_->SetScenario("list", "body",
                                    R"({"retCode": "0", "lessonList": [
      {"lessonId": "1", "courseId": "a", "coursePicture": ")" +
                                        base + R"(/pic/course/a/cover.png"},
      {"lessonId": "2", "courseId": "b", "coursePicture": ")" +
                                        base + R"(/pic/course/b/cover.png"},
      {"lessonId": "3", "courseId": "p", "coursePicture": ")" +
                                        base + R"(/pic/course/x/page-1-1.png"},
      {"lessonId": "4", "courseId": "n", "coursePicture": 12},
      {"lessonId": "5", "courseId": "h", "coursePicture": "127.0.0.1/pic/course/c/cover.png"}
    ]})"));
  ASSERT_TRUE(courses.RequestList());
  // All five lessons report: three downloads and two addresses that are refused. The number 12 is
  // read as text and has no scheme, just like the bare host address.
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.pictures.size() == 5; }));
  ASSERT_EQ(courses.GetCount(), 5);
  const std::string a = courses.GetLesson("1a").localPicturePath;
  const std::string b = courses.GetLesson("2b").localPicturePath;
  const std::string p = courses.GetLesson("3p").localPicturePath;
  EXPECT_TRUE(InDataFolder(a, "-cover.png")) << a;
  EXPECT_TRUE(InDataFolder(b, "-cover.png")) << b;
  EXPECT_TRUE(InDataFolder(p, "-page-1-1.png")) << p;
  EXPECT_NE(a, b);
  // Different paths alone would not show that the right bytes went into each file, so the contents
  // are compared too. The service has to send different pictures for the two addresses.
  EXPECT_NE(ReadFile(a), ReadFile(b));  // each lesson shows its own picture
  EXPECT_EQ(ReadFile(data_.Sub("page-1-1.png")), "page one of the presentation");
  // Addresses without an http or https scheme fail at once, without a connection.
  for (const char* key : {"4n", "5h"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(courses.GetLesson(key).localPicturePath, "");
    // Searched by key, because the refused addresses and the real downloads need not report in
    // list order.
    auto failed = std::find_if(listener.pictures.begin(), listener.pictures.end(),
                               [&](const auto& picture) { return picture.key == key; });
    // Must stay fatal: the next line dereferences the iterator.
    ASSERT_NE(failed, listener.pictures.end());
    EXPECT_FALSE(failed->ok);
  }
  int pictureRequests = 0;
  for (const auto& request : service_->Requests())
    pictureRequests += request.target.rfind("/pic/", 0) == 0;
  // Three of the five lessons reach the service; the two without a scheme must not show up in its
  // record.
  EXPECT_EQ(pictureRequests, 3);
  // The page written at the start plus three covers. A fifth name would be a leftover or a file
  // for a refused address.
  EXPECT_EQ(DataFiles().size(), 4u);
}

// Two managers on one data folder play two runs of the program. The first fills the folder, the
// second fails on each cover, and the files must be the same afterwards.
TEST_F(ClientsTest, APictureDownloadThatFailsKeepsTheCoverOfAnEarlierRun) {
  UserManager user(Setup());
  LoginListener login;
  user.AddHandler("LoginWnd", &login);
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return !login.logins.empty(); }));
  CourseListener listener;
  std::vector<std::string> covers;
  {
    // Lives in a block of its own, so it is gone before the second manager starts, while its files
    // remain.
    CourseManager earlier(Setup(), user);
    earlier.AddHandler("UICourseMain", &listener);
    earlier.RequestList();
    ASSERT_TRUE(RunUntil(loop_, [&] { return listener.pictures.size() == 7; }));
    // Contents are kept in list order, so that the second run can be compared by position.
    for (int i = 0; i < earlier.GetCount(); ++i)
      covers.push_back(ReadFile(earlier.GetLessonAt(i).localPicturePath));
  }
  const std::vector<std::string> filesBefore = DataFiles();
  // The next run: every cover breaks off half-way, or its server answers with an error
  // page that announces more than it sends.
  listener.pictures.clear();
  // The two scenarios for pictures add up instead of replacing each other: four broken downloads
  // and three error pages cover the seven lessons.
  ASSERT_TRUE(service_->SetScenario("picture", "drop", "", 4));
  ASSERT_TRUE(service_->SetScenario("picture", "http", "500", 3));
  CourseManager courses(Setup(), user);
  courses.AddHandler("UICourseMain", &listener);
  courses.RequestList();
  ASSERT_TRUE(RunUntil(loop_, [&] { return listener.pictures.size() == 7; }));
  for (const auto& picture : listener.pictures)
    EXPECT_FALSE(picture.ok) << picture.key;
  EXPECT_EQ(DataFiles(), filesBefore);  // nothing new, nothing half-written
  // Fatal because the loop below uses positions in this list as indexes into covers.
  ASSERT_EQ(courses.GetCount(), static_cast<int>(covers.size()));
  for (int i = 0; i < courses.GetCount(); ++i) {
    // The path is worked out from the folder and the picture address, since after a failed
    // download the lesson's own path cannot be relied on. The same address must give the same name
    // in both runs for this to find the earlier file.
    const std::string path =
        LocalPicturePath(data_.path(), courses.GetLessonAt(i).coursePictureUrl);
    EXPECT_EQ(ReadFile(path), covers[static_cast<std::size_t>(i)]) << path;
  }
}

TEST_F(ClientsTest, TextThatIsNotUtf8ReachesTheScreensRepaired) {
  UserManager user(Setup());
  CourseManager courses(Setup(), user);
  LoginListener login;
  CourseListener listener;
  user.AddHandler("LoginWnd", &login);
  courses.AddHandler("UICourseMain", &listener);
  ASSERT_TRUE(service_->SetScenario(
      "login", "body",
      "{\"retCode\": \"0\", \"retMsg\": \"ok\xC0\", \"memberInfo\": {\"memberName\": "
      "\"\xE7\x8E\x8B\xE8\x80\"}}"));
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return !login.logins.empty(); }));
  // The first three bytes are a whole character and stay. The last two begin a three-byte
  // character that breaks off, and together they become one replacement character, EF BF BD.
  EXPECT_EQ(user.GetMemberName(), "\xE7\x8E\x8B\xEF\xBF\xBD");
  // C0 cannot occur in UTF-8, so this single byte becomes one replacement character.
  EXPECT_EQ(user.GetMessage(), "ok\xEF\xBF\xBD");
  ASSERT_TRUE(service_->SetScenario(
      "list", "body",
      "{\"retCode\": \"0\", \"lessonList\": [{\"lessonId\": \"1\", \"courseId\": \"2\", "
      "\"lessonTitle\": \"\xFF\xFE title\", \"courseTitle\": \"\xED\xA0\x80\"}]}"));
  courses.RequestList();
  ASSERT_TRUE(RunUntil(loop_, [&] { return !listener.lists.empty(); }));
  ASSERT_EQ(courses.GetCount(), 1);
  // FF and FE are each invalid on their own, which gives two replacement characters; the readable
  // rest is kept.
  EXPECT_EQ(courses.GetLessonAt(0).lessonTitle, "\xEF\xBF\xBD\xEF\xBF\xBD title");
  // ED A0 80 would encode a surrogate, which UTF-8 does not allow. The sequence is invalid from
  // its second byte on, so each of the three bytes is replaced separately.
  EXPECT_EQ(courses.GetLessonAt(0).courseTitle, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// ---- Room reports ------------------------------------------------------------------

class RoomListener : public DefaultRoomEvent {
 public:
  void OnFinish(VirtualRoom*, int kind, int code, const std::string& message) override {
    // Appended in order of arrival. A re-send adds nothing here, so the size counts finished
    // reports and not requests.
    finishes.push_back({kind, code, message});
  }
  struct Finish {
    int kind, code;
    std::string message;
  };
  std::vector<Finish> finishes;
};

// Gives each test a logged-in user and a room for lesson 1001, with its listener attached and the
// service reset once more after the login.
class RoomTest : public ClientsTest {
 protected:
  void SetUp() override {
    ClientsTest::SetUp();
    user_ = std::make_unique<UserManager>(Setup());
    LoginListener login;
    user_->AddHandler("LoginWnd", &login);
    user_->Login("13800138000", "123456");
    ASSERT_TRUE(RunUntil(loop_, [&] { return !login.logins.empty(); }));
    // The listener is a local of SetUp while the user lives on, and its picture may still be
    // loading. Without this call a later event would reach a destroyed object.
    user_->RemoveHandler("LoginWnd");
    room_ = std::make_unique<VirtualRoom>(Setup(), *user_);
    room_->SetLessonId("1001");
    room_->AddHandler("avdatadrive", &listener_);
    // Clears what the login left in the service, so tests begin with their own reports. The token
    // from the login must remain valid across it, or the reports below would be refused.
    service_->Reset();
  }
  // Returns as soon as at least this many reports have finished. Tests where one too many would
  // matter check the exact size or count the requests as well.
  bool WaitFinishes(std::size_t count) {
    return RunUntil(loop_, [&] { return listener_.finishes.size() >= count; });
  }
  // Counts sends as the service saw them. A dropped request is included, and so this shows the
  // re-sends that the listener does not see.
  std::size_t SyncRequests() {
    std::size_t count = 0;
    for (const auto& request : service_->Requests())
      count += request.target.find("/control/sync?") != std::string::npos;
    return count;
  }

  // The room works with this user, so the user is declared first: members are destroyed in reverse
  // order and the room goes first.
  std::unique_ptr<UserManager> user_;
  std::unique_ptr<VirtualRoom> room_;
  RoomListener listener_;
};

TEST_F(RoomTest, EntranceHandsOutPushAddressLessonAndPictures) {
  ASSERT_TRUE(room_->Entrance());
  ASSERT_TRUE(WaitFinishes(1));
  EXPECT_EQ(listener_.finishes[0].kind, kRoomEntrance);
  EXPECT_EQ(listener_.finishes[0].code, 0);
  EXPECT_EQ(room_->GetPushUrl(), "rtmp://127.0.0.1:1935/live/lesson-1001");
  EXPECT_EQ(room_->GetChatUrl(), service_->baseUrl() + "/chat/1001");
  EXPECT_EQ(room_->GetLessonTitle(), "一元一次方程");
  EXPECT_GT(room_->GetLessonStartTime(), 1700000000);
  EXPECT_EQ(room_->GetPictures().size(), 4u);
  // A second entrance appends its pictures again; a reply without a push address
  // keeps the one known.
  ASSERT_TRUE(service_->SetScenario("entrance", "body",
                                    R"({"retCode": "0", "lessonPictures": ["a", null, 3]})"));
  room_->Entrance();
  ASSERT_TRUE(WaitFinishes(2));
  EXPECT_EQ(room_->GetPushUrl(), "rtmp://127.0.0.1:1935/live/lesson-1001");
  auto pictures = room_->GetPictures();
  // Four pictures from the first entrance and three from the second. An entry that is null becomes
  // an empty text and the number 3 becomes "3", so positions match the reply.
  ASSERT_EQ(pictures.size(), 7u);
  EXPECT_EQ(pictures[4], "a");
  EXPECT_EQ(pictures[5], "");
  EXPECT_EQ(pictures[6], "3");
}

TEST_F(RoomTest, SyncReportsStudentsOnlineAndTheServiceCodesPassOn) {
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(1));
  EXPECT_EQ(listener_.finishes[0].code, 0);
  EXPECT_EQ(room_->GetOnlineCount(), 23);
  // The code is matched strictly as text: the listed service codes pass through as numbers, while
  // "00" and " 0" are neither success nor zero but -1, the same as "abc".
  const std::pair<const char*, int> codes[] = {{"13", 13}, {"14", 14},  {"15", 15}, {"20", 20},
                                               {"00", -1}, {"abc", -1}, {" 0", -1}};
  // Starts at 1 because the successful sync above already finished once.
  std::size_t expected = 1;
  for (const auto& [retCode, code] : codes) {
    SCOPED_TRACE(retCode);
    ASSERT_TRUE(service_->SetScenario("sync", "code", retCode, 1, std::string("msg ") + retCode));
    room_->Sync();
    ASSERT_TRUE(WaitFinishes(++expected));
    EXPECT_EQ(listener_.finishes.back().kind, kRoomSync);
    EXPECT_EQ(listener_.finishes.back().code, code);
    EXPECT_EQ(listener_.finishes.back().message, std::string("msg ") + retCode);
    // A reply with an error code leaves the number from the last good sync.
    EXPECT_EQ(room_->GetOnlineCount(), 23);
  }
}

TEST_F(RoomTest, UnusableRepliesGiveTheirOwnCodes) {
  struct Case {
    const char* action;
    const char* value;
    int code;
  };
  // Replies that arrive but cannot be used fall into two groups: a body without a usable retCode,
  // and an empty body or an HTTP error.
  const Case cases[] = {
      {"invalid", "", kRoomCodeBadReply},
      {"body", R"({"retMsg": "no code"})", kRoomCodeBadReply},  // a missing retCode reads "-1"
      {"empty", "", kRoomCodeFailed},
      {"http", "503", kRoomCodeFailed},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_TRUE(service_->SetScenario("start", c.action, c.value));
    room_->Start();
    // These failures finish at the first try. A re-send would find the one-time scenario used up
    // and end with code 0.
    ASSERT_TRUE(WaitFinishes(++expected));
    EXPECT_EQ(listener_.finishes.back().kind, kRoomStart);
    EXPECT_EQ(listener_.finishes.back().code, c.code);
  }
  // The text comes from the second case; the empty reply and the HTTP error after it brought no
  // message and left it standing.
  EXPECT_EQ(room_->GetMessage(), "no code");
}

// Lost connections are re-sent silently until the fourth failure in a row. The request counts show
// what the listener cannot: how often each report really went out.
TEST_F(RoomTest, FourNetworkFailuresInARowGiveOneNetworkLoss) {
  ASSERT_TRUE(service_->SetScenario("sync", "drop", "", 4));
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(1));
  EXPECT_EQ(listener_.finishes[0].kind, kRoomSync);
  EXPECT_EQ(listener_.finishes[0].code, kRoomCodeNetworkLost);
  // One first send and three re-sends, all dropped, yet a single finish.
  EXPECT_EQ(SyncRequests(), 4u);
  // The count stays at its limit: the next failure is reported at once ...
  ASSERT_TRUE(service_->SetScenario("sync", "drop"));
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(2));
  EXPECT_EQ(listener_.finishes[1].code, kRoomCodeNetworkLost);
  EXPECT_EQ(SyncRequests(), 5u);
  // ... until a reply arrives, which resets it.
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(3));
  EXPECT_EQ(listener_.finishes[2].code, 0);
  ASSERT_TRUE(service_->SetScenario("sync", "drop", "", 3));
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(4));
  // The sync before this one succeeded and set the count to zero, so three failures stay below the
  // limit of four.
  EXPECT_EQ(listener_.finishes[3].code, 0);  // three failures, then the fourth send succeeded
  EXPECT_EQ(listener_.finishes.size(), 4u);
  // Four sends for the first loss, one for the second, one that succeeded, and then three dropped
  // ones with their successful re-send: 4 + 1 + 1 + 4 = 10.
  EXPECT_EQ(SyncRequests(), 10u);
}

// Two failures, a success, then three failures. Counted together the five would pass the limit of
// four and report a loss; because the success resets the count, both reports end with 0.
TEST_F(RoomTest, ASuccessBetweenFailuresResetsTheCountPerKind) {
  ASSERT_TRUE(service_->SetScenario("sync", "drop", "", 2));
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(1));
  EXPECT_EQ(listener_.finishes[0].code, 0);
  ASSERT_TRUE(service_->SetScenario("sync", "drop", "", 3));
  room_->Sync();
  ASSERT_TRUE(WaitFinishes(2));
  EXPECT_EQ(listener_.finishes[1].code, 0);  // the earlier two did not count
  // Two dropped and one good send, then three dropped and one good: 3 + 4 = 7.
  EXPECT_EQ(SyncRequests(), 7u);
}

TEST_F(RoomTest, AReSendGoesAheadOfWaitingReports) {
  // The start fails once; while the service holds the sync, the end waits behind it.
  ASSERT_TRUE(service_->SetScenario("start", "drop"));
  ASSERT_TRUE(service_->SetScenario("sync", "delay", "1000"));
  // All three reports are handed over before the loop runs again, so the later ones are waiting
  // when the first one fails.
  room_->Start();
  room_->Sync();
  room_->End();
  ASSERT_TRUE(WaitFinishes(3));
  std::vector<std::string> sent;
  // The record is in order of arrival. Allowed results are start, start, sync, end and start,
  // sync, start, end.
  for (const auto& request : service_->Requests()) {
    for (const char* kind : {"start", "sync", "end"}) {
      if (request.target.find(std::string("/control/") + kind + "?") != std::string::npos)
        sent.push_back(kind);
    }
  }
  // The re-send is queued while the sync is taken or in progress: it may follow the
  // sync, but it always goes ahead of the end that waited behind both.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.front(), "start");
  EXPECT_EQ(sent.back(), "end");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "start"), 2);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "sync"), 1);
  // The dropped start does not surface as a failure: its one finish belongs to the re-send.
  for (const auto& finish : listener_.finishes)
    EXPECT_EQ(finish.code, 0);
}

TEST_F(RoomTest, AWrongTokenIsRefusedWithTheServiceCode) {
  // The room takes the token from the user when it sends, so a change after construction is
  // enough. The refusal passes on as code 40 with the service's own text.
  user_->SetToken("not-a-token");
  room_->Entrance();
  ASSERT_TRUE(WaitFinishes(1));
  EXPECT_EQ(listener_.finishes[0].code, 40);
  EXPECT_EQ(listener_.finishes[0].message, "登录已失效，请重新登录");
  EXPECT_EQ(room_->GetPushUrl(), "");
}

// Runs the three clients against prepared raw replies, because the point is the status line: the
// status is 500, and 200 stands just in the reason text.
TEST_F(ClientsTest, AnErrorWhoseReasonSays200IsAFailureForEveryClient) {
  // Each body would read as a success if the status line were taken for one.
  auto reply = [](const std::string& body) {
    return "HTTP/1.1 500 Error 200\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // The replies are matched to requests by order, so login, list and entrance must be asked in
  // exactly this order with one request each.
  CannedHttpServer server({
      reply(R"({"retCode": "0", "retMsg": "ok", "token": "0123456789abcdef0123456789abcdef"})"),
      reply(R"({"retCode": "0", "lessonList": [{"lessonId": "1", "courseId": "2"}]})"),
      reply(R"({"retCode": "0", "videoPushUrl": "rtmp://127.0.0.1/live/x"})"),
  });
  ServiceSetup setup = service_test::SetupFor(server.Url(""), data_.path());
  UserManager user(setup);
  LoginListener login;
  user.AddHandler("LoginWnd", &login);
  user.Login("13800138000", "123456");
  ASSERT_TRUE(RunUntil(loop_, [&] { return !login.logins.empty(); }));
  EXPECT_EQ(login.logins, std::vector<bool>{false});
  EXPECT_EQ(user.GetToken(), "7d2b9e41a6c3f05812e4b7d9a0c6f3e5");

  CourseManager courses(setup, user);
  CourseListener list;
  courses.AddHandler("UICourseMain", &list);
  courses.RequestList();
  ASSERT_TRUE(RunUntil(loop_, [&] { return !list.lists.empty(); }));
  // The body holds a valid lesson, so a list of one would mean that the error status was ignored.
  EXPECT_EQ(list.lists, std::vector<bool>{false});
  EXPECT_EQ(courses.GetCount(), 0);

  VirtualRoom room(setup, user);
  RoomListener roomListener;
  room.SetLessonId("1");
  room.AddHandler("avdatadrive", &roomListener);
  room.Entrance();
  ASSERT_TRUE(RunUntil(loop_, [&] { return !roomListener.finishes.empty(); }));
  EXPECT_EQ(roomListener.finishes[0].code, kRoomCodeFailed);
  EXPECT_EQ(room.GetPushUrl(), "");
  // One connection per client: an HTTP error is an answer, and the room report is not re-sent
  // because of it.
  EXPECT_EQ(server.Connections(), 3);
}

// ---- Update check ------------------------------------------------------------------

class UpdateListener : public DefaultUpdateCheckEvent {
 public:
  void OnNewVersion(UpdateCheck* check, bool found, const std::string& version) override {
    // The state is read inside the callback, which lets a test show that the check already counts
    // as answered when its handlers are called.
    answers.push_back({found, version, check->GetState()});
  }
  struct Answer {
    bool found;
    std::string version;
    int state;
  };
  std::vector<Answer> answers;
};

TEST_F(ClientsTest, UpdateCheckOffersOnlyANewerVersionComparedPartByPartAsNumbers) {
  struct Case {
    const char* version;
    bool withUrl;
    bool found;
  };
  const Case cases[] = {
      {"1.1.0.29", true, true},   {"1.1.0.100", true, true},   {"1.1.0.3", true, false},
      {"1.1.0.28", true, false},  {"1.0", true, false},        {"1.1.0.29", false, false},
      {"", true, false},          {"1.1.0.28.0", true, false}, {"1.1.1", true, true},
      {"1.1.0.028", true, false}, {"2", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + std::string(c.withUrl ? " with url" : " without url"));
    ASSERT_TRUE(service_->SetUpgradeAnswer(
        c.version,
        c.withUrl ? std::optional<std::string>("http://127.0.0.1/setup.deb") : std::nullopt));
    // A new object for each case, since one UpdateCheck asks a single time in its life.
    UpdateCheck check(Setup());
    UpdateListener listener;
    check.AddHandler("LoginWnd", &listener);
    EXPECT_EQ(check.GetState(), UpdateCheck::kNotAsked);
    check.Check();
    // The state changes within Check itself, before the loop has run.
    EXPECT_EQ(check.GetState(), UpdateCheck::kAsked);
    check.Check();  // asked once only
    ASSERT_TRUE(RunUntil(loop_, [&] { return !listener.answers.empty(); }));
    ASSERT_EQ(listener.answers.size(), 1u);
    EXPECT_EQ(listener.answers[0].found, c.found);
    EXPECT_EQ(listener.answers[0].state, UpdateCheck::kAnswered);
    EXPECT_EQ(check.HasNewVersion(), c.found);
    // The address is given out just with a newer version; for the other cases it stays empty even
    // though the service sent one.
    EXPECT_EQ(check.GetUpdateUrl(), c.found ? "http://127.0.0.1/setup.deb" : "");
  }
  std::size_t asked = 0;
  for (const auto& request : service_->Requests())
    asked += request.target == "/web/tool/usage/upgrade";
  // Check was called twice per case, but one request per case arrives.
  EXPECT_EQ(asked, std::size(cases));
}

TEST_F(ClientsTest, OpenUpdateHandsTheAddressToTheDesktopOpenerAsOneArgument) {
  // A stand-in for the desktop's opener records what it was given.
  TempDir bin;
  const std::string record = bin.Sub("opened.txt");
  {
    // The block closes the script before it is used; a file still open for writing may be
    // incomplete and cannot be executed on Linux.
    std::ofstream script(bin.Sub("xdg-open"));
    // Writes the number of arguments and the first argument to a temporary name and then renames
    // it. The record thus appears complete, and waiting for it to exist is enough.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << ".tmp'\n"
           << "mv '" << record << ".tmp' '" << record << "'\n";
  }
  std::filesystem::permissions(bin.Sub("xdg-open"), std::filesystem::perms::owner_all);
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Placed in front, so that a lookup of xdg-open through PATH finds the recording script before
  // an installed one.
  setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);

  // Holds a semicolon, spaces, quotes, backquotes and a command substitution. A shell on the way
  // would split or run parts of it, and the record would then differ.
  const std::string address = "https://127.0.0.1/setup.deb?a=1;touch $(id) `x`&b='c'";
  for (const std::string& url : {std::string("file:///etc/passwd"), address}) {
    ASSERT_TRUE(service_->SetUpgradeAnswer("1.1.0.29", url));
    UpdateCheck check(Setup());
    UpdateListener listener;
    check.AddHandler("about", &listener);
    check.Check();
    ASSERT_TRUE(RunUntil(loop_, [&] { return !listener.answers.empty(); }));
    ASSERT_TRUE(check.HasNewVersion());
    // Both addresses come with a newer version and are found, but the file address must be turned
    // down at opening.
    EXPECT_EQ(check.OpenUpdate(), url == address) << url;
  }
  // The opener runs as a process of its own, so its record may appear some time after OpenUpdate
  // has returned.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(10)));
  // The environment belongs to the whole test process, so the old value is put back for later
  // tests, after the wait for the opener.
  setenv("PATH", oldPath.c_str(), 1);
  // The leading 1 is the argument count: the address arrived whole and nothing came with it.
  EXPECT_EQ(ReadFile(record), "1\n" + address + "\n");
}

TEST(VersionOrderTest, PartsCompareAsNumbersOtherwiseAsTextAndMissingPartsAreZero) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // the sign of CompareVersions(a, b)
  };
  const Case cases[] = {
      {"1.1.0.100", "1.1.0.28", 1},
      {"1.1.0.3", "1.1.0.28", -1},
      {"1.1.0.28", "1.1.0.28", 0},
      {"1.10", "1.9", 1},
      {"1.1", "1.1.0.0", 0},
      {"1.1.0.1", "1.1", 1},
      {"1.0", "1.1.0.28", -1},
      {"1.1.0.007", "1.1.0.7", 0},
      {"1.1.0.99999999999999999999999", "1.1.0.99999999999999999999998", 1},
      {"1.1.0.100000000000000000000000", "1.1.0.99999999999999999999999", 1},
      // A part that is not a number compares as text with whatever stands opposite.
      {"1.1.0.28b", "1.1.0.28", 1},
      {"1.1.0.3a", "1.1.0.28", 1},
      {"1.1.0.beta", "1.1.0.alpha", 1},
      {"1.1.0.-1", "1.1.0.0", -1},
      {"1.1..0", "1.1.0.0", -1},
      {"", "0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int order = CompareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the comparison is free to return another positive or
    // negative number.
    EXPECT_EQ((order > 0) - (order < 0), c.order);
    // Swapping the sides must flip the sign, which catches a rule that treats the left and the
    // right version differently.
    const int reverse = CompareVersions(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
  }
}

TEST(UpdateAddressTest, OnlyWebAddressesAreOpened) {
  EXPECT_TRUE(IsWebAddress("http://example.com/setup"));
  // The scheme is recognised regardless of letter case.
  EXPECT_TRUE(IsWebAddress("HTTPS://example.com/setup"));
  EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(IsWebAddress("javascript:alert(1)"));
  // The scheme has to stand at the very start. An address found further inside does not count, so
  // text that an opener could read as an option is rejected.
  EXPECT_FALSE(IsWebAddress("--help http://x"));
  EXPECT_FALSE(IsWebAddress(""));
}

}  // namespace
