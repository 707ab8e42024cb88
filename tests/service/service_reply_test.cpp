// Reply decoding, lesson records and the address catalogue.
#include "service/service_reply.h"

#include <gtest/gtest.h>

#include "service/lesson_info.h"
#include "service/service_addresses.h"

namespace {

// One retCode text and what the two readers make of it. The success and room code columns stand
// side by side because a room code of 0 must appear in the success row alone.
struct CodeCase {
  const char* retCode;
  bool success;
  int roomCode;
};

// The table sets an exact text comparison against a lenient number reading. " 13" and "20x" still
// give 13 and 20, because a leading space and trailing text don't stop the number. "00", " 0" and
// "abc" would come out as 0 the same way, so they must become -1 instead. A real "-1" gives -1
// too, so that value alone doesn't tell a refusal from unreadable text.
TEST(ServiceReplyTest, RetCodeIsSuccessOnlyWhenExactlyZeroAndRefusalsNeverReadAsZero) {
  const CodeCase cases[] = {
      {"0", true, 0},     {"00", false, -1}, {" 0", false, -1},  {"0 ", false, -1},
      {"abc", false, -1}, {"", false, -1},   {"13", false, 13},  {"14", false, 14},
      {"15", false, 15},  {"20", false, 20}, {" 13", false, 13}, {"20x", false, 20},
      {"-1", false, -1},  {"-7", false, -7}, {"007", false, 7},
  };
  for (const CodeCase& c : cases) {
    // The quotes make a leading or trailing space, or an empty code, visible in a failure message.
    SCOPED_TRACE(std::string("retCode '") + c.retCode + "'");
    EXPECT_EQ(IsSuccessCode(c.retCode), c.success);
    EXPECT_EQ(RoomReplyCode(c.retCode), c.roomCode);
  }
}

// The cut comes before the conversion. "1700000000000" keeps "1700000000", shorter text is used
// whole, and "12345x7890" is exactly ten characters long, so its 12345 comes from the number
// ending at the x. Text that doesn't start with a number gives 0.
TEST(ServiceReplyTest, TimeFieldsTakeTheFirstTenCharacters) {
  const std::pair<const char*, long long> cases[] = {
      {"1700000000000", 1700000000},  // milliseconds become seconds
      {"1700000000", 1700000000},    {"17000", 17000}, {"", 0}, {"later", 0}, {"12345x7890", 12345},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReplyTimeSeconds(text), seconds);
  }
}

// The number of marks matters as well as their place. A sequence that starts correctly but stops
// too early, such as E4 B8, becomes one mark. In E0 80 AF the 80 may not follow E0, so no valid
// start exists and each of the three bytes gets its own mark. Characters around the damage stay
// untouched.
TEST(ServiceReplyTest, TextThatIsNotUtf8IsRepairedAndValidTextStaysAsItIs) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"王老师 Ms. Lin", "王老师 Ms. Lin"},
      {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},  // 4-byte forms
      {"a\xFF"
       "b",
       "a" + r + "b"},                              // a byte that never starts a character
      {"\xC0\xAF", r + r},                          // overlong "/"
      {"\xE0\x80\xAF", r + r + r},                  // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},                  // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // past U+10FFFF
      {"\xF0\x80\x80\xAF", r + r + r + r},          // overlong "/", four bytes
      {"\xF0\x8F\xBF\xBF", r + r + r + r},          // overlong U+FFFF, four bytes
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},     // U+10000, the first four-byte one
      {"\xF5\x80\x80\x80", r + r + r + r},          // a lead byte past the four-byte range
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},  // the old five-byte form
      {"\xE4\xB8", r},                              // cut short at the end
      {"\xE4\xB8"
       "x",
       r + "x"},            // cut short by the next character
      {"\x80\x80", r + r},  // stray continuation bytes
      {"\xC3\xA9\xC3", "\xC3\xA9" + r},
  };
  for (const auto& [in, out] : cases) {
    // PrintToString shows the raw bytes as escapes, so a failing case can be read even though its
    // input isn't valid text.
    SCOPED_TRACE(::testing::PrintToString(in));
    EXPECT_EQ(RepairUtf8(in), out);
  }
  // Where replies are read: names and titles reach the screens repaired.
  auto reply = DecodeReply(
      "{\"memberName\": \"\xE7\x8E\x8B\xFF\", \"list\": [\"\xC0\"],"
      " \"lone\": \"\\udc00\"}");
  ASSERT_TRUE(reply);
  // The first three bytes form a whole character and stay; only the FF behind them is replaced.
  EXPECT_EQ(reply->Text("memberName"), "\xE7\x8E\x8B" + r);
  EXPECT_EQ(ReplyValueText((*reply->Array("list"))[0]), r);
  // The exact text for a lone surrogate escape is left open. The check only asks that a second
  // repair changes nothing, which means the decoded text is already valid UTF-8.
  EXPECT_EQ(RepairUtf8(reply->Text("lone")), reply->Text("lone"));
}

// Scalars turn into text, while null, a list, an object and a missing key all give the caller's
// default. 1700000000000 is there because it doesn't fit in 32 bits and must keep all its digits,
// with no exponent.
TEST(ServiceReplyTest, ValuesOfEveryKindReadAsTextOrTheDefault) {
  auto reply = DecodeReply(R"({
    // comments are allowed
    "text": "中文 text", "int": 42, "big": 1700000000000, "real": 1.5, "yes": true,
    "no": false, "nothing": null, "list": [1, 2], "object": {"a": "b"}
  })");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Text("text"), "中文 text");
  EXPECT_EQ(reply->Text("int"), "42");
  EXPECT_EQ(reply->Text("big"), "1700000000000");
  EXPECT_EQ(reply->Text("real", "?"), "1.5");
  EXPECT_EQ(reply->Text("yes"), "true");
  EXPECT_EQ(reply->Text("no"), "false");
  EXPECT_EQ(reply->Text("nothing", "dflt"), "dflt");
  EXPECT_EQ(reply->Text("list", "dflt"), "dflt");
  EXPECT_EQ(reply->Text("object", "dflt"), "dflt");
  EXPECT_EQ(reply->Text("missing", "dflt"), "dflt");
  // Object and Array give an empty result for a value of another kind, so a caller has to test the
  // result before using it.
  EXPECT_TRUE(reply->Object("object"));
  EXPECT_FALSE(reply->Object("nothing"));
  EXPECT_FALSE(reply->Object("list"));
  EXPECT_FALSE(reply->Object("text"));
  // An assertion rather than an expectation, since the next line dereferences the result.
  ASSERT_TRUE(reply->Array("list"));
  EXPECT_EQ(reply->Array("list")->size(), 2u);
  EXPECT_FALSE(reply->Array("object"));
  EXPECT_FALSE(reply->Array("nothing"));
}

// There are two outcomes to keep apart: text that doesn't parse gives no reply at all, while valid
// JSON with another kind of root gives a reply in which each lookup misses.
TEST(ServiceReplyTest, BodiesThatAreNotJsonObjectsDecodeSafely) {
  EXPECT_FALSE(DecodeReply(""));
  EXPECT_FALSE(DecodeReply("{\"retCode\": \"0\""));
  EXPECT_FALSE(DecodeReply("<html>502</html>"));
  EXPECT_FALSE(DecodeReply(std::string(100000, '[')));  // deep nesting is refused, not a crash
  // A root of another kind reads as an object without keys.
  for (const char* body : {"[1,2]", "\"0\"", "7", "null"}) {
    auto reply = DecodeReply(body);
    ASSERT_TRUE(reply) << body;
    EXPECT_EQ(reply->Text("retCode", "dflt"), "dflt") << body;
    EXPECT_FALSE(reply->Object("memberInfo")) << body;
  }
}

TEST(ServiceReplyTest, LessonEntryFillsEveryFieldAndMissingKeysStayEmpty) {
  auto reply =
      DecodeReply(R"({"lessonId": "1001", "courseId": "201", "coursePicture": "http://h/p.png",
      "lessonStartTimeNum": "1700000000123", "lessonEndTimeNum": 1700002700, "lessonTitle": "T",
      "courseTitle": "CT", "courseCode": "CC", "lessonOnLine": "2", "pptFlagName": null,
      "lessonStartDate": "2024-01-01", "lessonStartTimeStr": "10:00", "lessonEndTimeStr": "10:45"})");
  ASSERT_TRUE(reply);
  LessonInfo lesson = LessonFromListEntry(*reply);
  // The key is the lessonId followed directly by the courseId: "1001" and "201" make "1001201".
  EXPECT_EQ(lesson.key, "1001201");
  // The start time arrives as a string in milliseconds and the end time as a plain number in
  // seconds; both must end up in seconds.
  EXPECT_EQ(lesson.startTime, 1700000000);
  EXPECT_EQ(lesson.endTime, 1700002700);
  EXPECT_EQ(lesson.coursePictureUrl, "http://h/p.png");
  EXPECT_EQ(lesson.onlineText, "2");
  EXPECT_EQ(lesson.pptName, "");
  EXPECT_EQ(lesson.pptUrl, "");
  EXPECT_EQ(lesson.localPicturePath, "");
  EXPECT_FALSE(lesson.IsEmpty());

  // "{}" does decode, so the reply can be dereferenced here without a check. A lesson built from
  // no keys must count as empty.
  LessonInfo empty = LessonFromListEntry(*DecodeReply("{}"));
  EXPECT_TRUE(empty.IsEmpty());
}

// The lesson is filled beforehand so that overwritten, emptied and untouched fields can be told
// apart.
TEST(ServiceReplyTest, EntranceLessonOverwritesItsFieldsAndKeepsTheOthers) {
  LessonInfo lesson;
  lesson.key = "k";
  lesson.courseTitle = "kept";
  lesson.lessonTitle = "old";
  UpdateLessonFromEntrance(
      *DecodeReply(R"({"lessonId": "9", "lessonStartTimeNum": "1700000000000"})"), lesson);
  EXPECT_EQ(lesson.lessonId, "9");
  EXPECT_EQ(lesson.startTime, 1700000000);
  EXPECT_EQ(lesson.lessonTitle, "");  // a missing key empties it
  EXPECT_EQ(lesson.courseTitle, "kept");
  // The key isn't rebuilt from the new lessonId, so the lesson can still be found under the key it
  // had before the update.
  EXPECT_EQ(lesson.key, "k");
}

TEST(ServiceAddressesTest, CatalogueBuildsEveryAddressWithEncodedValues) {
  // The first base ends in a slash and the others don't; the addresses below must have a single
  // slash at the join either way.
  ServiceAddresses at("http://svc:8090/", "https://web.example", "http://dl:81");
  EXPECT_EQ(at.Login("13800138000", "e14fcd72fc01736928c70c08a0328de5"),
            "http://svc:8090/web/main/member/login_by_tool?account=13800138000"
            "&pass=e14fcd72fc01736928c70c08a0328de5&version=1.1.0.28");
  EXPECT_EQ(at.CourseList("t1"), "http://svc:8090/web/tool/course/list?token=t1");
  EXPECT_EQ(at.Entrance("t", "5"), "http://svc:8090/web/tool/control/entrance?token=t&lessonId=5");
  EXPECT_EQ(at.Start("t", "5"), "http://svc:8090/web/tool/control/start?token=t&lessonId=5");
  EXPECT_EQ(at.End("t", "5"), "http://svc:8090/web/tool/control/end?token=t&lessonId=5");
  EXPECT_EQ(at.Sync("t", "5"), "http://svc:8090/web/tool/control/sync?token=t&lessonId=5");
  // The message holds characters that would otherwise split the query: "=" becomes %3D, "&"
  // becomes %26, a space becomes %20, and the Chinese character becomes its three UTF-8 bytes.
  EXPECT_EQ(at.Logger("t", "5", "138", "rtmp fail a=b&c 中"),
            "http://svc:8090/web/tool/control/logger?token=t&lessonId=5&username=138"
            "&message=rtmp%20fail%20a%3Db%26c%20%E4%B8%AD");
  EXPECT_EQ(at.Upgrade(), "http://svc:8090/web/tool/usage/upgrade");
  EXPECT_EQ(at.RegisterPage(), "https://web.example/static/v1.0/html/reg.shtml");
  EXPECT_EQ(at.LostPasswordPage(), "https://web.example/static/v1.0/html/lost.shtml");
  EXPECT_EQ(at.HelpPage("t"), "https://web.example/web/tool/usage/info?token=t");
  EXPECT_EQ(at.SettingsPage("t"), "https://web.example/my/setting/info/index?token=t");
  EXPECT_EQ(at.NetworkTestFile(), "http://dl:81/download.zip");
}

}  // namespace
