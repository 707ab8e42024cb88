// Room mode: started by the course-list process for one lesson.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "app/startup.h"
#include "base/room_command_line.h"
#include "base/user_timer.h"
#include "platform/debug_log.h"
#include "platform/message_loop.h"
#include "presentation/ppt_manager.h"
#include "room/av_data_drive.h"
#include "screens/message_box.h"
#include "screens/ui_room_main.h"
#include "service/user_manager.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/host_window.h"

int RunRoomMode(int argc, char** argv) {
  if (!AcquireSingleInstance(RunMode::kRoom))
    return 0;
  NameTheWindows();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  RoomLaunch launch = ParseRoomCommandLine(arguments, std::getenv(kRoomTokenEnv));
  // The token must not reach any process this one starts.
  unsetenv(kRoomTokenEnv);

  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  // GTK on this thread, for the room window and its message boxes. Without a display
  // the room still runs, silently.
  const bool haveWindows = UIControl::InitHostWindows();
  if (haveWindows)
    UIControl::RegisterToolkitControls();
  else
    platform::DebugLog("app", "room mode without a display: no message boxes");

  UserManager& user = UserManager::Instance();
  user.SetAccount(launch.username);
  user.SetToken(launch.token);
  user.SetMemberName(launch.nickname);
  PptManager::Instance().SetPageSize(640, 360);

  // From here the room process is driven by the service's replies and the teacher;
  // the controller ends the process itself when the class is over. The room window is
  // the controller's window and the owner of its message boxes.
  AVDataDrive& drive = AVDataDrive::Instance();
  std::unique_ptr<UIRoomMain> window;
  if (haveWindows) {
    window = std::make_unique<UIRoomMain>(RoomScreenServices::Default(&drive));
    drive.SetRoomUi(window.get(), window.get());
  }
  drive.Init();
  drive.EnterRoom(launch.roomId, launch.courseId);

  int code = loop.Run();
  drive.SetRoomUi(nullptr, nullptr);
  window.reset();
  UserTimer::Instance().Stop();
  return code;
}
