/*
 * Loads an optional shared library at run time and passes it the start-up settings through C
 * functions. The constructor settles the library handle, Find turns a name into an address with
 * it, and Install casts that address to the signature it expects before calling. With a null
 * handle Find and Install do nothing, so callers need no check of their own.
 */
#include "platform/crash_reporter.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/debug_log.h"
#include "platform/file_util.h"

namespace platform {
namespace {

constexpr char kLibraryName[] = "libFaultward.so";

// The limit counts bytes: 99 pass unchanged, while 100 give an empty string rather than a cut one.
std::string Limited(const std::string& text) {
  return text.size() < 100 ? text : std::string();
}

}  // namespace

CrashReporterBinding::CrashReporterBinding(const std::string& folder) {
  std::string besideExecutable = folder + "/" + kLibraryName;
  // Only a regular file is loaded from beside the executable: opening a FIFO of that name
  // would stop the start-up for ever.
  struct stat info {};
  if (stat(besideExecutable.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    library_ = dlopen(besideExecutable.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Also tried when the file beside the executable exists but would not load, so dlerror() below
  // describes this second attempt.
  if (!library_)
    library_ = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library_)
    DebugLog("platform", "no crash reporter: %s", dlerror());
}

CrashReporterBinding::~CrashReporterBinding() {
  // The reporter stays loaded: it watches the process until it ends.
}

void* CrashReporterBinding::Find(const char* name) const {
  return library_ ? dlsym(library_, name) : nullptr;
}

void CrashReporterBinding::Install(const CrashReporterSettings& settings) {
  if (!library_)
    return;
  using TextCall = void (*)(const char*);
  using IntCall = void (*)(int);
  using TwoIntCall = void (*)(int, int);
  using InitCall = void (*)(const char*, const char*, int, const char*, const char*);

  MakeFolders(settings.dumpFolder);
  if (auto call = reinterpret_cast<TextCall>(Find("ZVX_SetBugReportRootDir")))
    call(settings.dumpFolder.c_str());
  if (auto call = reinterpret_cast<TextCall>(Find("ZVX_SetPeerID")))
    call(settings.peerId.c_str());
  if (auto call = reinterpret_cast<TwoIntCall>(Find("ZVX_EnableReportAutoRestartApp")))
    call(0, 0);
  if (auto call = reinterpret_cast<TextCall>(Find("ZVX_SetReportPath")))
    call(settings.reportPath.c_str());
  if (auto call = reinterpret_cast<IntCall>(Find("ZVX_SetReportShowMode")))
    call(0);
  if (auto call = reinterpret_cast<IntCall>(Find("ZVX_SetAlwaysSendReport")))
    call(1);
  if (auto call = reinterpret_cast<InitCall>(Find("ZVX_InitBugHandler"))) {
    // Both Limited() results are temporaries; their pointers stay valid until this call returns.
    call(Limited(settings.appId).c_str(), settings.executablePath.c_str(), 0,
         Limited(settings.channel).c_str(), settings.version.c_str());
  }
}

}  // namespace platform
