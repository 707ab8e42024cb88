// The room process's command line. The course-list process starts the room process
// with "RoomID=…", "CourseID=…", "Username=…" and "Nickname=…" as separate arguments
// and hands the token over in the environment (VELTRANO_ROOM_TOKEN), never on the
// command line, where every user of the machine could read it. Each argument is split
// at its first "=", so a nickname with blanks or a value containing "=" arrives whole.
// Keys are case-sensitive; unknown keys and arguments with an empty key or value are
// skipped. A "TokenID=" argument is still read when the environment has no token.
#pragma once

#include <string>
#include <vector>

inline constexpr char kRoomTokenEnv[] = "VELTRANO_ROOM_TOKEN";

struct RoomLaunch {
  std::string roomId;
  std::string courseId;
  std::string username;
  std::string token;
  std::string nickname;
};

// The arguments after the program name (the token is not among them).
std::vector<std::string> BuildRoomArguments(const RoomLaunch& launch);

// `arguments` are the ones after the program name; `tokenFromEnvironment` is the
// value of VELTRANO_ROOM_TOKEN or null.
RoomLaunch ParseRoomCommandLine(const std::vector<std::string>& arguments,
                                const char* tokenFromEnvironment);
