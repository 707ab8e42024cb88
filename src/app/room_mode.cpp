// Room mode: started by the course-list process for one lesson.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/av_data_drive.h"
#include "app/room_command_line.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/user_timer.h"
#include "platform/message_loop.h"
#include "presentation/ppt_manager.h"
#include "service/user_manager.h"

int RunRoomMode(int argc, char** argv) {
  if (!AcquireSingleInstance(RunMode::kRoom))
    return 0;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  RoomLaunch launch = ParseRoomCommandLine(arguments, std::getenv(kRoomTokenEnv));
  // The token must not reach any process this one starts.
  unsetenv(kRoomTokenEnv);

  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  UserManager& user = UserManager::Instance();
  user.SetAccount(launch.username);
  user.SetToken(launch.token);
  user.SetMemberName(launch.nickname);
  PptManager::Instance().SetPageSize(640, 360);

  // From here the room process is driven by the service's replies and the teacher;
  // the controller ends the process itself when the class is over.
  AVDataDrive& drive = AVDataDrive::Instance();
  drive.Init();
  drive.EnterRoom(launch.roomId, launch.courseId);

  int code = loop.Run();
  UserTimer::Instance().Stop();
  return code;
}
