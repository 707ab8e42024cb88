// Course-list mode: the teacher's everyday process.
#include "app/single_instance.h"
#include "app/startup.h"
#include "platform/message_loop.h"

int RunCourseListMode() {
  if (!AcquireSingleInstance(RunMode::kCourseList))
    return 0;
  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  // The course list window is built here and ends this loop when it closes; until the
  // screens join the program, the loop runs without a window.
  return loop.Run();
}
