/*
 * Resolves the three service addresses by one path: a non-empty environment variable, else the
 * settings file, else a fallback, then trimmed and given a scheme. The service address comes first
 * because it is the fallback for the other two.
 */
#include "base/service_config.h"

#include <cstdlib>

#include "base/settings.h"
#include "base/settings_keys.h"

namespace {

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

// The transport fetches only addresses that name their scheme; a host the installation
// configured without one ("127.0.0.1:8090") has always meant plain http.
std::string WithScheme(std::string url) {
  // Looks for "://" and not a bare colon, which a port also brings. An empty address stays empty.
  if (!url.empty() && url.find("://") == std::string::npos)
    url = "http://" + url;
  return url;
}

std::string Address(const char* environment, const char* key, const std::string& fallback) {
  if (const char* value = std::getenv(environment); value && *value)
    return WithScheme(WithoutTrailingSlash(value));
  return WithScheme(WithoutTrailingSlash(ReadSetting(kServiceSection, key, fallback)));
}

}  // namespace

ServiceConfig LoadServiceConfig() {
  ServiceConfig config;
  config.serviceUrl = Address("VELTRANO_SERVICE_URL", kServiceUrlKey, kDefaultServiceUrl);
  // Overriding only the service address therefore moves this host too, unless it has its own
  // setting.
  config.webUrl = Address("VELTRANO_WEB_URL", kWebUrlKey, config.serviceUrl);
  config.downloadUrl = Address("VELTRANO_DOWNLOAD_URL", kDownloadUrlKey, config.serviceUrl);
  config.initialToken = ReadSetting(kServiceSection, kInitialTokenKey, kDefaultInitialToken);
  return config;
}
