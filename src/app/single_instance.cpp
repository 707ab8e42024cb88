#include "app/single_instance.h"

#include "platform/debug_log.h"
#include "platform/file_util.h"
#include "platform/runtime_dir.h"

bool AcquireSingleInstance(RunMode mode) {
  auto folder = platform::UserRuntimeDir();
  if (!folder) {
    platform::DebugLog("app", "no private runtime folder: single-instance guard off");
    return true;
  }
  const char* name = mode == RunMode::kCourseList ? kCourseListInstanceName : kRoomInstanceName;
  platform::FileLock lock(*folder + "/" + name + ".lock", platform::FileLock::Wait::kTry);
  if (!lock.locked())
    return false;
  lock.Leak();  // held until the process ends, like the named mutex it stands for
  return true;
}
