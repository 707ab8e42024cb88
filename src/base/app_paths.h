// Where the program keeps its files on Linux: the settings folder (the profile folder,
// where the settings file and the password key live) under $XDG_CONFIG_HOME/veltrano, the data
// folder ("Data") under $XDG_CACHE_HOME/veltrano/Data, and the skin folder "res" beside the
// executable (build tree) or in ../share/veltrano/res (installed). Folders are created when first
// asked for. Any thread.
#pragma once

#include <string>

std::string ExecutablePath();
std::string ExecutableFolder();
std::string ProfileFolder();
std::string SettingsFilePath();
std::string DataFolder();
std::string ResFolder();
