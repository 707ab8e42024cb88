/*
 * Fills a ScreenServices value for the course-list process; roomProgram stays empty and
 * openDeviceTest unset, for the program to fill in.
 */
#include "screens/screen_services.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "service/course_manager.h"
#include "service/service_setup.h"
#include "service/update_check.h"
#include "service/user_manager.h"

ScreenServices ScreenServices::Default() {
  ScreenServices services;
  services.user = &UserManager::Instance();
  services.courses = &CourseManager::Instance();
  services.update = &UpdateCheck::Instance();
  services.addresses = LoadServiceSetup().addresses;
  services.now = [] { return static_cast<long long>(std::time(nullptr)); };
  services.endProcess = [](int code) {
    // Needed because std::_Exit skips the normal shutdown that would write out buffered output.
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return services;
}
