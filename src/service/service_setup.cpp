#include "service/service_setup.h"

#include "base/app_paths.h"
#include "base/service_config.h"
#include "base/settings.h"
#include "service/code_page.h"

ServiceSetup LoadServiceSetup() {
  ServiceConfig config = LoadServiceConfig();
  ServiceSetup setup;
  setup.addresses = ServiceAddresses(config.serviceUrl, config.webUrl, config.downloadUrl);
  setup.initialToken = config.initialToken;
  setup.dataFolder = DataFolder();
  setup.passwordCodePage = ReadSetting("Service", "PasswordCodePage", kDefaultPasswordCodePage);
  return setup;
}

std::string LocalPicturePath(const std::string& folder, const std::string& address) {
  std::string name =
      address.substr(address.rfind('/') == std::string::npos ? 0 : address.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..")
    name = "picture";
  return folder + "/" + name;
}
