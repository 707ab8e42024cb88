// ConvertToPdf: LibreOffice started without a shell in a process group of its own.
#include "platform/office/office_converter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/file_util.h"
#include "platform/process/spawned_process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// "file://" URL of an absolute path, every byte outside the unreserved set escaped.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// The extension of `input` if it is a plain one (letters and digits), lower-cased; the
// office program looks at it when it guesses the file's kind.
std::string PlainExtension(const std::string& input) {
  std::string extension = fs::path(input).extension().string();
  if (extension.size() < 2 || extension.size() > 8)
    return {};
  for (std::size_t i = 1; i < extension.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(extension[i]);
    if (!std::isalnum(c))
      return {};
    extension[i] = static_cast<char>(std::tolower(c));
  }
  return extension;
}

// The private profile's settings, in the office program's own format. Documents are
// opened from a folder that is no trusted location, so with untrusted links blocked a
// picture (or other content) linked from the file is neither fetched from the network
// nor read from the user's disk: the page shows what the file itself holds. Macros
// never run, whatever the file asks for.
constexpr char kProfileSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
</oor:items>
)";

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // A new process group (so a time-out can end the launcher and what it started),
  // default signal handling, no inherited descriptors, no terminal input or output.
  bool Prepare() {
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
      sigaddset(&defaults, signal);
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                POSIX_SPAWN_SETSIGDEF) == 0 &&
           posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
           posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Waits until `pid` has ended (left as a zombie, not reaped), `deadline` passed or
// `cancel` was raised. True when it ended.
bool WaitForExit(pid_t pid, Clock::time_point deadline, const ConversionCancel* cancel) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool ended = false;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd entries[2] = {{pidfd, POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
      const int ready = poll(entries, 2, static_cast<int>(std::max<long long>(0, left.count())));
      if (ready > 0) {
        ended = entries[0].revents != 0;
        break;
      }
      if (ready == 0 || errno != EINTR)
        break;
    }
    close(pidfd);
    return ended;
  }
  // Kernels without process descriptors: look without reaping, a few times a second.
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return true;
    if (Clock::now() >= deadline || (cancel && cancel->cancelled()))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

ConversionCancel::ConversionCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConversionCancel::~ConversionCancel() {
  if (fd_ >= 0)
    close(fd_);
}

void ConversionCancel::Cancel() {
  const std::uint64_t one = 1;
  // The counter only grows, so the descriptor stays readable for every waiter.
  [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

bool ConversionCancel::cancelled() const {
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) > 0;
}

std::optional<std::string> FindOfficeProgram() {
  const char* pathVariable = std::getenv("PATH");
  const std::string searchPath = pathVariable && *pathVariable ? pathVariable : "/usr/bin:/bin";
  for (const char* name : {"soffice", "libreoffice"}) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
      std::size_t end = searchPath.find(':', start);
      if (end == std::string::npos)
        end = searchPath.size();
      const std::string folder = searchPath.substr(start, end - start);
      // Only absolute folders: an empty or relative entry would mean the current folder.
      if (!folder.empty() && folder[0] == '/') {
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate))
          return candidate;
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

OfficeConversionStatus ConvertToPdf(const std::string& input,
                                    const std::string& workFolder,
                                    const OfficeConversionOptions& options,
                                    std::string* pdfPath) {
  std::string program = options.program;
  if (program.empty())
    program = FindOfficeProgram().value_or(std::string());
  if (program.empty() || !IsExecutableFile(program))
    return OfficeConversionStatus::kProgramMissing;
  if (options.cancel && options.cancel->cancelled())
    return OfficeConversionStatus::kTimedOut;

  // An empty file holds no presentation, though the office program would open it as a
  // new one with a blank slide.
  std::error_code error;
  if (fs::is_regular_file(input, error) && fs::file_size(input, error) == 0 && !error) {
    DebugLog("platform/office", "office: %s is empty", input.c_str());
    return OfficeConversionStatus::kFailed;
  }

  // The office program names its output after its input and reads some names as
  // options or addresses: it gets a copy under a plain name instead.
  const fs::path work = fs::absolute(workFolder, error);
  const fs::path source = work / ("presentation" + PlainExtension(input));
  const fs::path output = work / "pdf";
  const fs::path profile = work / "profile";
  const fs::path temporary = work / "tmp";
  if (error || !fs::create_directories(output, error) ||
      !fs::create_directories(temporary, error) ||
      !fs::create_directories(profile / "user", error) ||
      !WriteFileAtomically((profile / "user" / "registrymodifications.xcu").string(),
                           kProfileSettings) ||
      !fs::copy_file(input, source, fs::copy_options::overwrite_existing, error)) {
    DebugLog("platform/office", "office: cannot prepare %s: %s", input.c_str(),
             error.message().c_str());
    return OfficeConversionStatus::kFailed;
  }

  const std::vector<std::string> arguments = {
      program,
      "-env:UserInstallation=" + FileUrl(profile.string()),
      "--headless",
      "--invisible",
      "--nocrashreport",
      "--nodefault",
      "--nofirststartwizard",
      "--nolockcheck",
      "--nologo",
      "--norestore",
      "--convert-to",
      "pdf",
      "--outdir",
      output.string(),
      source.string(),
  };
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Its temporary files go into the work folder too: a run that is killed leaves them
  // behind, and the work folder is removed whatever happened.
  std::vector<std::string> environment = EnvironmentWith({"TMPDIR=" + temporary.string()});
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.Prepare())
    return OfficeConversionStatus::kProgramMissing;
  pid_t pid = -1;
  const int spawnError =
      posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
  if (spawnError != 0) {
    DebugLog("platform/office", "office: cannot start %s: %d", program.c_str(), spawnError);
    return OfficeConversionStatus::kProgramMissing;
  }

  const bool ended = WaitForExit(pid, Clock::now() + options.timeLimit, options.cancel);
  // The launcher starts the office program proper as a second process of its group.
  // End the whole group while the launcher (ended or not) is still unreaped, so the
  // group's number cannot have been given to anyone else.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    DebugLog("platform/office", "office: %s cancelled or longer than %lld ms, ended", input.c_str(),
             static_cast<long long>(options.timeLimit.count()));
    return OfficeConversionStatus::kTimedOut;
  }

  // The office program ends with 0 even when it could not read the file: only the PDF
  // tells whether it worked.
  const fs::path pdf = output / "presentation.pdf";
  if (!fs::is_regular_file(pdf, error) || fs::file_size(pdf, error) == 0 || error)
    return OfficeConversionStatus::kFailed;
  if (pdfPath)
    *pdfPath = pdf.string();
  return OfficeConversionStatus::kDone;
}

}  // namespace platform
