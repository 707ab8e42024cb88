#include "media/publish/push_address.h"

#include <strings.h>

bool IsAcceptedPushAddress(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F)
      return false;
  }
  // librtmp takes all that comes before the first "://" as the scheme; so does this.
  const std::size_t end = url.find("://");
  if (end == std::string::npos || url.size() == end + 3)
    return false;
  return strcasecmp(url.substr(0, end).c_str(), "rtmp") == 0;
}
