// A stand-in for the crash reporter library: records every call, one line each, in
// the file named by FAULTWARD_RECORD. It exports all entry points but
// ZVX_SetReportShowMode, so a missing entry point is exercised too.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Record(const char* format, ...) {
  const char* path = std::getenv("FAULTWARD_RECORD");
  if (!path)
    return;
  FILE* file = std::fopen(path, "a");
  if (!file)
    return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

}  // namespace

extern "C" {
void ZVX_SetBugReportRootDir(const char* dir) { Record("SetBugReportRootDir %s", dir); }
void ZVX_SetPeerID(const char* id) { Record("SetPeerID %s", id); }
void ZVX_EnableReportAutoRestartApp(int a, int b) { Record("EnableReportAutoRestartApp %d %d", a, b); }
void ZVX_SetReportPath(const char* path) { Record("SetReportPath %s", path); }
void ZVX_SetAlwaysSendReport(int on) { Record("SetAlwaysSendReport %d", on); }
void ZVX_InitBugHandler(const char* app, const char* exe, int zero, const char* channel,
                        const char* version) {
  Record("InitBugHandler %s %s %d %s %s", app, exe, zero, channel, version);
}
}
