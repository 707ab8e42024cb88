// Helpers of the service tests: run the test thread's message loop until a condition
// holds (checked on a short timer, so completions arrive as in the program), and a
// client setup pointing at the local course service.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "service/service_setup.h"

namespace service_test {

// Runs `loop` until `done()` is true or `timeout` passes; returns `done()`.
inline bool RunUntil(platform::MessageLoop& loop,
                     const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  if (done())
    return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MessageWindow ticker([&](std::uint32_t id, platform::WParam, platform::LParam) {
    if (id == platform::kWmTimer && (done() || std::chrono::steady_clock::now() > deadline))
      loop.PostQuit(0);
    return platform::LResult{0};
  });
  ticker.SetTimer(1, std::chrono::milliseconds(5));
  loop.Run();
  ticker.KillTimer(1);
  return done();
}

inline ServiceSetup SetupFor(const std::string& baseUrl, const std::string& dataFolder) {
  ServiceSetup setup;
  setup.addresses = ServiceAddresses(baseUrl, baseUrl, baseUrl);
  setup.initialToken = "7d2b9e41a6c3f05812e4b7d9a0c6f3e5";
  setup.dataFolder = dataFolder;
  setup.passwordCodePage = "GBK";
  return setup;
}

}  // namespace service_test
