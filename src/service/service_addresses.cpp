/*
 * Builds addresses by joining one of three stored hosts, a fixed path and, where needed, query
 * values. The constructor strips trailing slashes from the hosts once, so the methods can append
 * paths that begin with a slash. Parameter values pass through EncodeQueryValue on their way in,
 * so callers hand over raw text; a value encoded beforehand would be encoded twice. The methods
 * only read the hosts and build a new string for each call.
 */
#include "service/service_addresses.h"

namespace {

std::string WithoutTrailingSlash(std::string host) {
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  return host;
}

}  // namespace

std::string EncodeQueryValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size());
  // The bytes are taken as unsigned because a plain char may be signed; a byte from 0x80 up would
  // then be negative and index kHex before its start.
  for (unsigned char c : value) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      // The high four bits give the first digit and the low four the second: "&" is 0x26, so it
      // becomes "%26". Text in UTF-8 is encoded byte by byte, so a two-byte character takes six
      // characters.
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return encoded;
}

ServiceAddresses::ServiceAddresses(std::string serviceHost,
                                   std::string webHost,
                                   std::string downloadHost)
    : serviceHost_(WithoutTrailingSlash(std::move(serviceHost))),
      webHost_(WithoutTrailingSlash(std::move(webHost))),
      downloadHost_(WithoutTrailingSlash(std::move(downloadHost))) {}

std::string ServiceAddresses::Login(const std::string& account,
                                    const std::string& passwordDigest,
                                    const std::string& version) const {
  return serviceHost_ + "/web/main/member/login_by_tool?account=" + EncodeQueryValue(account) +
         "&pass=" + EncodeQueryValue(passwordDigest) + "&version=" + EncodeQueryValue(version);
}

std::string ServiceAddresses::CourseList(const std::string& token) const {
  return serviceHost_ + "/web/tool/course/list?token=" + EncodeQueryValue(token);
}

// Shared by the five lesson reports, which differ in the path's last part. `name` goes into the
// path unencoded, so it must be a plain literal such as "sync".
std::string ServiceAddresses::ControlReport(const char* name,
                                            const std::string& token,
                                            const std::string& lessonId) const {
  return serviceHost_ + "/web/tool/control/" + name + "?token=" + EncodeQueryValue(token) +
         "&lessonId=" + EncodeQueryValue(lessonId);
}

std::string ServiceAddresses::Entrance(const std::string& token,
                                       const std::string& lessonId) const {
  return ControlReport("entrance", token, lessonId);
}

std::string ServiceAddresses::Start(const std::string& token, const std::string& lessonId) const {
  return ControlReport("start", token, lessonId);
}

std::string ServiceAddresses::End(const std::string& token, const std::string& lessonId) const {
  return ControlReport("end", token, lessonId);
}

std::string ServiceAddresses::Sync(const std::string& token, const std::string& lessonId) const {
  return ControlReport("sync", token, lessonId);
}

std::string ServiceAddresses::Logger(const std::string& token,
                                     const std::string& lessonId,
                                     const std::string& username,
                                     const std::string& message) const {
  // The report address already holds its "?" and ends with the lesson id, so further parameters
  // are joined with "&".
  return ControlReport("logger", token, lessonId) + "&username=" + EncodeQueryValue(username) +
         "&message=" + EncodeQueryValue(message);
}

std::string ServiceAddresses::Upgrade() const {
  return serviceHost_ + "/web/tool/usage/upgrade";
}

std::string ServiceAddresses::RegisterPage() const {
  return webHost_ + "/static/v1.0/html/reg.shtml";
}

std::string ServiceAddresses::LostPasswordPage() const {
  return webHost_ + "/static/v1.0/html/lost.shtml";
}

std::string ServiceAddresses::HelpPage(const std::string& token) const {
  return webHost_ + "/web/tool/usage/info?token=" + EncodeQueryValue(token);
}

std::string ServiceAddresses::SettingsPage(const std::string& token) const {
  return webHost_ + "/my/setting/info/index?token=" + EncodeQueryValue(token);
}

std::string ServiceAddresses::NetworkTestFile() const {
  return downloadHost_ + "/download.zip";
}
