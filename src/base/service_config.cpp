#include "base/service_config.h"

#include <cstdlib>

#include "base/settings.h"

namespace {

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

std::string Address(const char* environment, const char* key, const std::string& fallback) {
  if (const char* value = std::getenv(environment); value && *value)
    return WithoutTrailingSlash(value);
  return WithoutTrailingSlash(ReadSetting("Service", key, fallback));
}

}  // namespace

ServiceConfig LoadServiceConfig() {
  ServiceConfig config;
  config.serviceUrl = Address("VELTRANO_SERVICE_URL", "ServiceUrl", kDefaultServiceUrl);
  config.webUrl = Address("VELTRANO_WEB_URL", "WebUrl", config.serviceUrl);
  config.downloadUrl = Address("VELTRANO_DOWNLOAD_URL", "DownloadUrl", config.serviceUrl);
  config.initialToken = ReadSetting("Service", "InitialToken", kDefaultInitialToken);
  return config;
}
