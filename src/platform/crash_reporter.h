// Binding to the external crash reporter "libFaultward.so": loaded from the
// executable's folder, else by name through the library search; its seven entry
// points are looked up by name and every call is skipped when one is missing. No
// library means no crash reporting, and start-up goes on. Main thread, at start-up.
#pragma once

#include <string>

namespace platform {

struct CrashReporterSettings {
  std::string appId;       // at most 99 characters, else left empty
  std::string channel;     // same limit
  std::string dumpFolder;  // created beforehand; passed even when that fails
  std::string peerId;
  std::string reportPath;  // the uploader beside the executable
  std::string executablePath;
  std::string version;     // "a.b.c.d"
};

class CrashReporterBinding {
 public:
  // Loads the library: first `folder`/libFaultward.so, then the plain name.
  explicit CrashReporterBinding(const std::string& folder);
  ~CrashReporterBinding();
  CrashReporterBinding(const CrashReporterBinding&) = delete;
  CrashReporterBinding& operator=(const CrashReporterBinding&) = delete;

  bool loaded() const { return library_ != nullptr; }
  // The start-up calls in their fixed order.
  void Install(const CrashReporterSettings& settings);

 private:
  void* Find(const char* name) const;
  void* library_ = nullptr;
};

}  // namespace platform
