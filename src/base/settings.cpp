/*
 * Reads and writes one settings file, whose path is worked out again on each call. Numbers are
 * parsed here from their text. Secrets are only converted, so the caller stores the protected text
 * itself.
 */
#include "base/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/app_paths.h"
#include "platform/ini_file.h"
#include "platform/secret_box.h"

namespace {

std::string SecretKeyPath() {
  return ProfileFolder() + "/secret.key";
}

}  // namespace

std::string ReadSetting(const std::string& section,
                        const std::string& key,
                        const std::string& defaultValue) {
  return platform::ReadProfileString(SettingsFilePath(), section, key, defaultValue);
}

bool WriteSetting(const std::string& section, const std::string& key, const std::string& value) {
  return platform::WriteProfileString(SettingsFilePath(), section, key, value);
}

int ReadNumberSetting(const std::string& section,
                      const std::string& key,
                      int defaultValue,
                      int low,
                      int high) {
  // The empty default sends a missing key and a blank value down the same path.
  const std::string text = ReadSetting(section, key, "");
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos)
    return defaultValue;
  // For " 20 " begin is 1 and the last non-blank is 2, so two characters remain.
  const std::string number = text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(number.c_str(), &end, 10);
  // "20s" stops at the s and gives the default, not 20.
  if (end == number.c_str() || *end != '\0')
    return defaultValue;
  // On overflow strtoll returns its largest or smallest value, so the sign picks the bound.
  if (errno == ERANGE)
    return value < 0 ? low : high;
  // Clamped before narrowing: 5000 within [0, 3600] gives 3600.
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

std::string ProtectSecret(const std::string& clear) {
  return platform::ProtectWithKeyFile(SecretKeyPath(), clear).value_or("");
}

std::string UnprotectSecret(const std::string& stored) {
  // Callers cannot tell a failed opening from an empty secret.
  return platform::UnprotectWithKeyFile(SecretKeyPath(), stored).value_or("");
}
