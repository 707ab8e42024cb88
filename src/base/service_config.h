// The course service's three hosts and the initial token: [Service] keys ServiceUrl,
// WebUrl, DownloadUrl and InitialToken of the settings file, the addresses overridden
// by VELTRANO_SERVICE_URL, VELTRANO_WEB_URL and VELTRANO_DOWNLOAD_URL. By default they
// point at the local course service on loopback, so a new checkout runs end to end.
// An address configured without a scheme is read as http.
#pragma once

#include <string>

inline constexpr char kDefaultServiceUrl[] = "http://127.0.0.1:8090";
inline constexpr char kDefaultInitialToken[] = "7d2b9e41a6c3f05812e4b7d9a0c6f3e5";

struct ServiceConfig {
  std::string serviceUrl;  // no trailing slash
  std::string webUrl;
  std::string downloadUrl;
  std::string initialToken;
};

ServiceConfig LoadServiceConfig();
