// Finding the processes of one program by the name of its executable, for Quellor.
// Plain functions reading a /proc tree (a made-up one in tests); Quellor's only thread
// calls them. Results are returned by value.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quellor {

// The name of the program process `pid` runs, read under `procRoot`: the last part of its
// "exe" link without the " (deleted)" the kernel adds once the file was removed or rebuilt;
// where that link cannot be read (another user's process), the command name in "comm"
// (which the kernel cuts to 15 characters). Empty when neither can be read.
std::string ProcessName(const std::string& procRoot, pid_t pid);

// Ids, ascending, of the live processes (zombies left out) whose ProcessName is exactly
// `name`, leaving out `self`.
std::vector<pid_t> FindProcessesNamed(const std::string& name,
                                      pid_t self,
                                      const std::string& procRoot = "/proc");

}  // namespace quellor
