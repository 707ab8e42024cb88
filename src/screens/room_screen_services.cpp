/*
 * Fills a RoomScreenServices value with the process-wide clients and timer service, the given
 * controller and lambdas over the system clocks; the two periods keep the defaults of the struct.
 */
#include "screens/room_screen_services.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "media/stage/capture_timer.h"
#include "presentation/ppt_manager.h"
#include "service/user_manager.h"
#include "service/virtual_room.h"

RoomScreenServices RoomScreenServices::Default(IRoomControl* drive) {
  RoomScreenServices services;
  services.drive = drive;
  services.room = &VirtualRoom::Instance();
  services.user = &UserManager::Instance();
  services.presentations = &PptManager::Instance();
  services.timer = &ProcessCaptureTimer();
  services.now = [] { return static_cast<long long>(std::time(nullptr)); };
  services.tickMs = [] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
  };
  services.endProcess = [](int code) {
    // std::_Exit runs no destructors or atexit handlers and need not write out buffered output, so
    // all open output streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return services;
}
