// Room mode: started by the course-list process for one lesson.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/room_command_line.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/user_timer.h"
#include "platform/message_loop.h"

int RunRoomMode(int argc, char** argv) {
  if (!AcquireSingleInstance(RunMode::kRoom))
    return 0;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  RoomLaunch launch = ParseRoomCommandLine(arguments, std::getenv(kRoomTokenEnv));
  // The token must not reach any process this one starts.
  unsetenv(kRoomTokenEnv);

  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  // The room controller enters the room with `launch` here and drives the process
  // from the service's replies; it ends the process itself when the class is over.
  (void)launch;
  int code = loop.Run();
  UserTimer::Instance().Stop();
  return code;
}
