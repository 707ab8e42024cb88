/*
 * Sets up the process, then gives the calling thread to one of two modes and returns that mode's
 * exit code. Crash reporting is bound and the shared timer started before either mode runs. Window
 * naming stays apart, because each mode does it only after its single-instance check.
 */
#include "app/startup.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/app_paths.h"
#include "base/user_timer.h"
#include "base/version.h"
#include "platform/crash_reporter.h"
#include "platform/gtk/program_identity.h"

namespace {

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the result is never an empty text.
  return tmp && *tmp ? tmp : "/tmp";
}

void BindCrashReporter() {
  // Static, so the binding outlives this function and lasts as long as the process.
  static platform::CrashReporterBinding binding(ExecutableFolder());
  if (!binding.loaded())
    return;
  platform::CrashReporterSettings settings;
  settings.appId = "zorvane";
  settings.channel = "000000";
  settings.dumpFolder = TemporaryFolder() + "/ZVXDump/";
  settings.peerId = "0000000000000000";
  settings.reportPath = ExecutableFolder() + "/Faultsend";
  settings.executablePath = ExecutablePath();
  settings.version = kProgramVersion;
  binding.Install(settings);
}

}  // namespace

void NameTheWindows() {
  std::vector<std::string> icons;
  for (int size : {16, 24, 32, 48, 64, 128})
    icons.push_back(ResFolder() + "/icons/veltrano-" + std::to_string(size) + ".png");
  platform::gtk::SetProgramIdentity("veltrano", icons);
}

int VeltranoMain(int argc, char** argv) {
  // librtmp writes to sockets without MSG_NOSIGNAL: a server that goes away must give
  // a failed send, not a dead process.
  std::signal(SIGPIPE, SIG_IGN);
  BindCrashReporter();
  UserTimer::Instance().Start();
  return argc <= 1 ? RunCourseListMode() : RunRoomMode(argc, argv);
}
