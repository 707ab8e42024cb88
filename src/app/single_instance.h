// One process per mode per user session: an exclusive lock, held until the process
// ends, on a file in the per-user runtime folder named after the mode's instance name.
// Main thread, at start-up.
#pragma once

enum class RunMode { kCourseList, kRoom };

inline constexpr char kCourseListInstanceName[] = "Veltrano-{43BF4342-1845-40BF-A5AC-FFF5FC142E25}";
inline constexpr char kRoomInstanceName[] = "Veltrano-{43BF4342-1845-40BF-A5AC-FFF5FC142E24}";

// False when another process of the same mode holds the lock. When there is no usable
// runtime folder the process runs without the guard (and says so in the debug text).
bool AcquireSingleInstance(RunMode mode);
