// The settings file "ConfigManager.ini" in the profile folder: the camera and
// microphone choice, the last successful login (the password stored protected), and
// the course service's addresses; base/settings_keys.h names every section and key.
// Reads and writes are safe from any thread and any process (see platform/ini_file.h).
#pragma once

#include <string>

std::string ReadSetting(const std::string& section,
                        const std::string& key,
                        const std::string& defaultValue);
bool WriteSetting(const std::string& section, const std::string& key, const std::string& value);
// A whole number: `defaultValue` when the key is missing or holds anything but a whole
// number (blanks around it aside), else the number held within [low, high].
int ReadNumberSetting(const std::string& section,
                      const std::string& key,
                      int defaultValue,
                      int low,
                      int high);

// The protected form of a secret for the settings file, with the per-user key in the
// profile folder; empty when it cannot be protected (then nothing is stored).
std::string ProtectSecret(const std::string& clear);
// The clear secret; a value stored in clear by an earlier version is returned as it
// is; a protected value that cannot be opened gives an empty text.
std::string UnprotectSecret(const std::string& stored);
