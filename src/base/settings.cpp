#include "base/settings.h"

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

std::string ProtectSecret(const std::string& clear) {
  return platform::ProtectWithKeyFile(SecretKeyPath(), clear).value_or("");
}

std::string UnprotectSecret(const std::string& stored) {
  return platform::UnprotectWithKeyFile(SecretKeyPath(), stored).value_or("");
}
