/*
 * Collects the configured addresses, token, data folder and code page into one ServiceSetup value,
 * and separately turns a picture address into a local path by computing on the text alone, without
 * touching the disk.
 */
#include "service/service_setup.h"

#include "base/app_paths.h"
#include "base/service_config.h"
#include "base/settings.h"
#include "base/settings_keys.h"
#include "service/code_page.h"
#include "service/md5.h"

ServiceSetup LoadServiceSetup() {
  ServiceConfig config = LoadServiceConfig();
  ServiceSetup setup;
  setup.addresses = ServiceAddresses(config.serviceUrl, config.webUrl, config.downloadUrl);
  setup.initialToken = config.initialToken;
  setup.dataFolder = DataFolder();
  setup.passwordCodePage =
      ReadSetting(kServiceSection, kPasswordCodePageKey, kDefaultPasswordCodePage);
  return setup;
}

std::string LocalPicturePath(const std::string& folder, const std::string& address) {
  // The last segment only makes the name readable; the digest of the whole address
  // makes it unique, so /a/cover.png and /b/cover.png never share a file.
  std::string segment = address.substr(0, address.find_first_of("?#"));
  const std::size_t scheme = segment.find("://");
  if (scheme != std::string::npos)
    segment.erase(0, scheme + 3);
  const std::size_t slash = segment.rfind('/');
  segment.erase(0, slash == std::string::npos ? 0 : slash + 1);
  std::string clean;
  for (char c : segment) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    clean.push_back(plain ? c : '_');
    if (clean.size() == kMaxPictureSegmentChars)
      break;
  }
  std::string name = "picture-" + Md5Hex(address).substr(0, 16);
  // An address ending in a slash leaves an empty segment; its file name is then just the prefix
  // and the digest.
  if (!clean.empty() && clean != "." && clean != "..")
    name += "-" + clean;
  return folder + "/" + name;
}
