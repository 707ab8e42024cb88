// ScreenServices: what the screens of the course-list process work with: the service
// clients (borrowed; the process-wide instances by default), the addresses of the pages
// opened in the browser, the program started as the room process, the wall clock of the
// lesson countdowns and the way the process ends when its window is closed. A plain
// value handed to the screens at construction; UI thread.
#pragma once

#include <functional>
#include <string>

#include "service/service_addresses.h"

namespace UIControl {
class HostWindowBase;
}

class CourseManager;
class UpdateCheck;
class UserManager;

struct ScreenServices {
  UserManager* user = nullptr;
  CourseManager* courses = nullptr;
  UpdateCheck* update = nullptr;
  ServiceAddresses addresses;
  // The executable started as the room process; empty: this program.
  std::string roomProgram;
  // Seconds since 1970 (UTC).
  std::function<long long()> now;
  // Ends the whole process at once with `code` (nothing saved, nothing released).
  std::function<void(int code)> endProcess;
  // Runs the device test dialog modally over `owner`; unset, the menu entry does
  // nothing. The program sets it (the dialog lives beside the screens).
  std::function<void(UIControl::HostWindowBase* owner)> openDeviceTest;

  // The process-wide clients, the installation's addresses, this program, the system
  // clock and an immediate exit.
  static ScreenServices Default();
};
