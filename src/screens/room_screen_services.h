// RoomScreenServices: what the room window works with: the room controller, the room
// and user clients, the presentation manager (all borrowed, outliving the window), the
// timer service of its clock, tip and sync timers, the wall clock, the tick count of the
// level meter's throttle, the way the process ends, and the periods of the sync timer
// and the network tip (tests shorten them). A plain value; UI thread.
#pragma once

#include <chrono>
#include <functional>

class ICaptureTimer;
class IRoomControl;
class PptManager;
class UserManager;
class VirtualRoom;

struct RoomScreenServices {
  IRoomControl* drive = nullptr;
  VirtualRoom* room = nullptr;
  UserManager* user = nullptr;
  PptManager* presentations = nullptr;
  ICaptureTimer* timer = nullptr;
  // Seconds since 1970 (UTC).
  std::function<long long()> now;
  // Milliseconds of a steady clock (any thread: the level meter reads it on the
  // microphone's delivery thread).
  std::function<long long()> tickMs;
  // Ends the whole process at once with `code`.
  std::function<void(int code)> endProcess;
  unsigned syncIntervalMs = 60000;
  unsigned tipMs = 3000;

  // The process-wide clients and timer service, the system clocks, an immediate exit.
  static RoomScreenServices Default(IRoomControl* drive);
};
