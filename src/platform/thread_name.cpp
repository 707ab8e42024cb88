/*
 * Shortens a copy of the name first, because pthread_setname_np rejects an overlong one outright.
 */
#include "platform/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace platform {

void SetCurrentThreadName(const char* name) {
  char shortName[16];
  std::strncpy(shortName, name, sizeof shortName - 1);
  // strncpy adds no terminator when name has 15 or more characters.
  shortName[sizeof shortName - 1] = '\0';
  pthread_setname_np(pthread_self(), shortName);
}

}  // namespace platform
