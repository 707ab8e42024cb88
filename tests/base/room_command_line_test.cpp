/*
 * Checks how key=value arguments and an optional token from the environment become a RoomLaunch,
 * and that arguments built from a RoomLaunch parse back to it. The parsing rules sit in a table of
 * inputs and expected fields, run by one parameterised test. In the building test the token stays
 * out of the arguments and is handed to the parser separately.
 */
#include "base/room_command_line.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  // Null when there is no token in the environment; an empty string must give the same result.
  const char* environmentToken;
  // Filled by position in the table: room, course, username, token, nickname.
  RoomLaunch expected;
};

class RoomCommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(RoomCommandLineTest, Parses) {
  const Case& c = GetParam();
  RoomLaunch got = ParseRoomCommandLine(c.arguments, c.environmentToken);
  EXPECT_EQ(got.roomId, c.expected.roomId);
  EXPECT_EQ(got.courseId, c.expected.courseId);
  EXPECT_EQ(got.username, c.expected.username);
  EXPECT_EQ(got.token, c.expected.token);
  EXPECT_EQ(got.nickname, c.expected.nickname);
}

// An argument is split at its first equals sign, so "CourseID==3" yields the value "=3". The last
// field of a row's case name becomes part of the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table,
    RoomCommandLineTest,
    testing::Values(
        Case{"AllKeysTokenFromEnvironment",
             {"RoomID=7", "CourseID=12", "Username=13800138000", "Nickname=Li"},
             "abc123",
             {"7", "12", "13800138000", "abc123", "Li"}},
        Case{"MissingKeysStayEmpty", {"RoomID=7"}, nullptr, {"7", "", "", "", ""}},
        Case{"KeysAreCaseSensitive", {"roomid=5", "ROOMID=6"}, nullptr, {"", "", "", "", ""}},
        Case{"NicknameWithBlanksArrivesWhole",
             {"Nickname=Room One"},
             nullptr,
             {"", "", "", "", "Room One"}},
        Case{"ValueKeepsFurtherEqualsSigns",
             {"Nickname=a=b", "CourseID==3"},
             nullptr,
             {"", "=3", "", "", "a=b"}},
        Case{"EmptySidesAndBareWordsAreSkipped",
             {"=5", "RoomID=", "RoomID", "", "Extra=1", "RoomID=9"},
             nullptr,
             {"9", "", "", "", ""}},
        Case{"TokenArgumentUsedOnlyWithoutEnvironmentToken",
             {"TokenID=fromargs"},
             nullptr,
             {"", "", "", "fromargs", ""}},
        Case{"EnvironmentTokenWinsOverArgument",
             {"TokenID=fromargs"},
             "fromenv",
             {"", "", "", "fromenv", ""}},
        Case{"EmptyEnvironmentTokenCountsAsAbsent",
             {"TokenID=fromargs"},
             "",
             {"", "", "", "fromargs", ""}},
        Case{"LaterValueOfSameKeyWins", {"RoomID=1", "RoomID=2"}, nullptr, {"2", "", "", "", ""}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(RoomCommandLineTest, BuiltArgumentsCarryNoTokenAndParseBack) {
  // The nickname holds blanks and an equals sign, to show that building and parsing need no
  // quoting.
  RoomLaunch launch{"R1", "C1", "13800138000", "secret-token", "Room One = Two"};
  auto arguments = BuildRoomArguments(launch);
  for (const auto& argument : arguments)
    EXPECT_EQ(argument.find("secret-token"), std::string::npos) << argument;
  RoomLaunch parsed = ParseRoomCommandLine(arguments, "secret-token");
  EXPECT_EQ(parsed.roomId, "R1");
  EXPECT_EQ(parsed.courseId, "C1");
  EXPECT_EQ(parsed.username, "13800138000");
  EXPECT_EQ(parsed.nickname, "Room One = Two");
  EXPECT_EQ(parsed.token, "secret-token");
}

}  // namespace
