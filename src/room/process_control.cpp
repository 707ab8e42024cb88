/*
 * Binds the two callbacks to the real thread and process.
 */
#include "room/process_control.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

ProcessControl ProcessControl::Real() {
  ProcessControl control;
  control.wait = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  control.exit = [](int exitCode) {
    // _exit skips stdio's flushing, so buffered output would otherwise be lost.
    std::fflush(nullptr);
    _exit(exitCode);
  };
  return control;
}
