// ProcessControl: how the room controller waits and ends its process. The program
// sleeps and leaves with _exit; tests record the calls instead, so the paths that end
// the process are tested without ending the test runner.
#pragma once

#include <chrono>
#include <functional>

struct ProcessControl {
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<void(int exitCode)> exit;

  // The real ones: the calling thread sleeps; the process ends at once with the code.
  static ProcessControl Real();
};
