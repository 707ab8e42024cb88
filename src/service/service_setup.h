// ServiceSetup: what the service clients take from the installation: the catalogue of
// addresses built from the [Service] configuration, the initial token, the data
// folder for downloaded pictures and the code page of password digests. A plain value;
// LoadServiceSetup reads the settings (any thread).
#pragma once

#include <string>

#include "service/service_addresses.h"

struct ServiceSetup {
  ServiceAddresses addresses;
  std::string initialToken;
  std::string dataFolder;
  std::string passwordCodePage;
};

// [Service] ServiceUrl, WebUrl, DownloadUrl, InitialToken (and the environment
// overrides), the data folder, and [Service] PasswordCodePage (default "GBK").
ServiceSetup LoadServiceSetup();

// The local file for a picture address: `folder` joined with the address's last
// segment (the text after its last "/", query included). A segment that cannot name a
// file in that folder ("", ".", "..") becomes "picture".
std::string LocalPicturePath(const std::string& folder, const std::string& address);
