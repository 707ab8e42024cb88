// Course-list mode: the teacher's everyday process.
#include "app/single_instance.h"
#include "app/startup.h"
#include "devicetest/device_check.h"
#include "platform/message_loop.h"
#include "screens/message_box.h"
#include "screens/ui_course_main.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/host_window.h"

int RunCourseListMode() {
  if (!AcquireSingleInstance(RunMode::kCourseList))
    return 0;
  NameTheWindows();
  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  // GTK is set up on this thread, the one that runs every window.
  if (!UIControl::InitHostWindows())
    return 1;
  UIControl::RegisterToolkitControls();
  // The course list window builds the login window; closing either ends the process.
  ScreenServices services = ScreenServices::Default();
  services.openDeviceTest =
      [test = services.addresses.NetworkTestFile()](UIControl::HostWindowBase* owner) {
        DeviceCheck check(test);
        check.Run(owner);
        if (!check.settingsSaved())
          ShowSettingsNotSavedBox(owner, "配置文件夹无法写入，所选的摄像头和麦克风不会被记住");
      };
  UICourseMain courseList(services);
  if (!courseList.Build())
    return 1;
  return loop.Run();
}
