/*
 * Writes launch data as key=value texts and reads them back through a table that ties each key to
 * the field it fills.
 */
#include "base/room_command_line.h"

#include <utility>

std::vector<std::string> BuildRoomArguments(const RoomLaunch& launch) {
  return {"RoomID=" + launch.roomId, "CourseID=" + launch.courseId,
          "Username=" + launch.username, "Nickname=" + launch.nickname};
}

RoomLaunch ParseRoomCommandLine(const std::vector<std::string>& arguments,
                                const char* tokenFromEnvironment) {
  RoomLaunch launch;
  // Kept aside so that the environment's token wins wherever TokenID stands among the arguments.
  std::string argumentToken;
  const std::pair<const char*, std::string*> keys[] = {
      {"RoomID", &launch.roomId},     {"CourseID", &launch.courseId},
      {"Username", &launch.username}, {"TokenID", &argumentToken},
      {"Nickname", &launch.nickname},
  };
  for (const auto& argument : arguments) {
    auto equals = argument.find('=');
    // "RoomID", "=5" and "RoomID=" all stop here, leaving the field as it was.
    if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size())
      continue;
    std::string key = argument.substr(0, equals);
    for (const auto& [name, value] : keys) {
      // A repeated key overwrites: RoomID=1 followed by RoomID=2 gives 2.
      if (key == name)
        *value = argument.substr(equals + 1);
    }
  }
  launch.token = tokenFromEnvironment && *tokenFromEnvironment ? tokenFromEnvironment
                                                                : argumentToken;
  return launch;
}
