/*
 * Puts UserTimer behind ICaptureTimer through a stateless adapter that forwards both calls to the
 * single UserTimer instance.
 */
#include "media/stage/capture_timer.h"

#include "base/user_timer.h"

namespace {

class UserTimerAdapter : public ICaptureTimer {
 public:
  std::uint32_t AddTimer(platform::WindowHandle target,
                         platform::WParam value,
                         std::uint32_t intervalMs) override {
    return UserTimer::Instance().AddTimer(target, value, intervalMs);
  }
  int RemoveTimer(platform::WindowHandle target, std::uint32_t id) override {
    return UserTimer::Instance().RemoveTimer(target, id);
  }
};

}  // namespace

ICaptureTimer& ProcessCaptureTimer() {
  // Built on the first call; C++ makes that initialisation thread-safe.
  static UserTimerAdapter timer;
  return timer;
}
