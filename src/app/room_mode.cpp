// Room mode: started by the course-list process for one lesson.
#include <cstdlib>
#include <string>
#include <vector>

#include "room/av_data_drive.h"
#include "base/room_command_line.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "base/user_timer.h"
#include "platform/message_loop.h"
#include "platform/debug_log.h"
#include "presentation/ppt_manager.h"
#include "screens/message_box.h"
#include "service/user_manager.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/host_window.h"

namespace {

// The room controller's boxes are the program's message box.
class RoomMessageBox : public IRoomMessageBox {
 public:
  int Show(const std::string& title,
           const std::string& text,
           int buttonCount,
           const std::string& button1,
           const std::string& button2,
           const std::string& button3) override {
    return MsgBox::Show(nullptr, title, text, buttonCount, button1, button2, button3);
  }
};

}  // namespace

int RunRoomMode(int argc, char** argv) {
  if (!AcquireSingleInstance(RunMode::kRoom))
    return 0;
  NameTheWindows();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  RoomLaunch launch = ParseRoomCommandLine(arguments, std::getenv(kRoomTokenEnv));
  // The token must not reach any process this one starts.
  unsetenv(kRoomTokenEnv);

  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  // GTK on this thread, for the message boxes (and the room window when it joins).
  // Without a display the room still runs, silently.
  RoomMessageBox messageBox;
  const bool haveWindows = UIControl::InitHostWindows();
  if (haveWindows)
    UIControl::RegisterToolkitControls();
  else
    platform::DebugLog("Lumivox", "room mode without a display: no message boxes");

  UserManager& user = UserManager::Instance();
  user.SetAccount(launch.username);
  user.SetToken(launch.token);
  user.SetMemberName(launch.nickname);
  PptManager::Instance().SetPageSize(640, 360);

  // From here the room process is driven by the service's replies and the teacher;
  // the controller ends the process itself when the class is over.
  AVDataDrive& drive = AVDataDrive::Instance();
  drive.SetRoomUi(nullptr, haveWindows ? &messageBox : nullptr);
  drive.Init();
  drive.EnterRoom(launch.roomId, launch.courseId);

  int code = loop.Run();
  drive.SetRoomUi(nullptr, nullptr);
  UserTimer::Instance().Stop();
  return code;
}
