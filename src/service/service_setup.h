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

// The local file for a picture address (course covers, the member's picture): `folder`
// joined with "picture-", the first 16 hex digits of the MD5 of the whole address and,
// for reading, "-" and the address's last path segment without query, each character
// but letters, digits, ".", "-" and "_" replaced by "_", at most 64 of them. One
// address always gives the same file, two addresses never one; the "picture-" prefix
// keeps these files apart from the presentation's pages in the same folder.
inline constexpr std::size_t kMaxPictureSegmentChars = 64;
std::string LocalPicturePath(const std::string& folder, const std::string& address);
