// Helpers of the service tests: RunUntil (the tests' own, support/run_loop.h) and a
// client setup pointing at the local course service.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "service/service_setup.h"
#include "support/run_loop.h"

namespace service_test {

using ::RunUntil;

inline ServiceSetup SetupFor(const std::string& baseUrl, const std::string& dataFolder) {
  ServiceSetup setup;
  setup.addresses = ServiceAddresses(baseUrl, baseUrl, baseUrl);
  setup.initialToken = "7d2b9e41a6c3f05812e4b7d9a0c6f3e5";
  setup.dataFolder = dataFolder;
  setup.passwordCodePage = "GBK";
  return setup;
}

}  // namespace service_test
