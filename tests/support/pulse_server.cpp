/*
 * Runs a private sound daemon as a child process and drives it with the PulseAudio command-line
 * programs, also children, which find it through the variables of Environment(). Start() works in
 * a fixed order: folders and script, daemon, silent player, then a trial recording that proves the
 * microphone delivers. When a child cannot be started or a wait runs out it returns null, and the
 * destructor of the half-built object stops whatever already runs. Every path and log lies in the
 * one temporary folder, so the object must outlive the children that use it.
 */
#include "support/pulse_server.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

std::unique_ptr<PulseServer> PulseServer::Start() {
  std::unique_ptr<PulseServer> server(new PulseServer());
  const TempDir& dir = server->dir_;
  // Made before the daemon starts, because Environment() hands both out as the home and runtime
  // folders; 0700 keeps them to the owner.
  for (const char* sub : {"home", "runtime"})
    mkdir(dir.Sub(sub).c_str(), 0700);
  {
    // -n: none of the system's default script; only what the test needs, on a socket
    // of its own in the test's folder.
    std::ofstream config(dir.Sub("default.pa"));
    // The order matters: the remap source names the sink's monitor as its master, so the sink has
    // to be loaded first. The enclosing block closes the file, so the whole script is on disk when
    // the daemon reads it.
    config << "load-module module-native-protocol-unix socket=" << dir.Sub("native")
           << " auth-anonymous=1\n"
           << "load-module module-null-sink sink_name=" << kSinkName
           << " sink_properties=device.description=VeltranoTestSpeaker\n"
           << "load-module module-remap-source source_name=" << kSourceName
           << " master=" << kSinkName << ".monitor"
           << " source_properties=device.description=VeltranoTestMicrophone\n";
  }
  std::vector<std::string> env = server->Environment();
  // Only the daemon gets this one; the client programs get Environment() alone.
  env.push_back("PULSE_STATE_PATH=" + dir.Sub("home"));
  server->daemon_ = ChildProcess::Start(
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
       "--disable-shm=true", "--log-target=stderr", "-F", dir.Sub("default.pa")},
      env, dir.Sub("pulseaudio.log"));
  if (!server->daemon_)
    return nullptr;
  // Running() is asked first, so no pactl is spawned against a daemon that has already exited.
  bool up = WaitUntil([&] { return server->daemon_->Running() && server->Pactl({"info"}) == 0; },
                      std::chrono::seconds(10));
  if (!up) {
    std::fprintf(stderr, "PulseServer: the daemon did not start\n%s\n", server->Logs().c_str());
    return nullptr;
  }
  server->keepAwake_ = ChildProcess::Start(
      {"pacat", "--playback", std::string("--device=") + kSinkName, "--latency-msec=20", "--raw",
       "--format=s16le", "--rate=32000", "--channels=2", "/dev/zero"},
      server->Environment(), dir.Sub("pacat.log"));
  if (!server->keepAwake_) {
    std::fprintf(stderr, "PulseServer: cannot start pacat\n");
    return nullptr;
  }
  // Ready once the microphone delivers: the sink's first block, begun before the
  // silent stream asked for a low latency, may last up to 2 s.
  const std::string probe = dir.Sub("probe.raw");
  // Without a file name parec writes the samples to its standard output, which goes into the probe
  // file.
  auto recorder = ChildProcess::Start(
      {"parec", std::string("--device=") + kSourceName, "--latency-msec=20", "--raw"},
      server->Environment(), probe);
  // The file may exist while still empty, so only its size proves that sound flows. A failing stat
  // counts as "not yet", and a recorder that did not start skips the wait.
  bool flowing = recorder && WaitUntil(
                                 [&] {
                                   struct stat info {};
                                   return stat(probe.c_str(), &info) == 0 && info.st_size >= 4096;
                                 },
                                 std::chrono::seconds(10));
  // Ended before the verdict, so that on success no stream of our own is left on the microphone.
  recorder.reset();
  if (!flowing) {
    std::fprintf(stderr, "PulseServer: the microphone delivers nothing\n%s\n",
                 server->Logs().c_str());
    return nullptr;
  }
  return server;
}

PulseServer::~PulseServer() {
  Stop();
}

// May be called again, as the destructor does after an explicit call: both pointers are null by
// then. The player goes first, while its daemon still exists.
void PulseServer::Stop() {
  keepAwake_.reset();
  if (!daemon_)
    return;
  daemon_->Kill(SIGTERM);
  // An empty result means still running after 5 s; the second wait reaps the killed daemon.
  if (!daemon_->WaitFor(std::chrono::seconds(5))) {
    daemon_->Kill(SIGKILL);
    daemon_->WaitFor(std::chrono::seconds(5));
  }
  daemon_.reset();
}

// The socket path must stay the one that Start() writes into the script.
std::vector<std::string> PulseServer::Environment() const {
  return {"PULSE_SERVER=unix:" + dir_.Sub("native"), "PULSE_RUNTIME_PATH=" + dir_.Sub("runtime"),
          "HOME=" + dir_.Sub("home"), "XDG_RUNTIME_DIR=" + dir_.Sub("runtime")};
}

void PulseServer::UseInThisProcess() const {
  for (const std::string& entry : Environment()) {
    // Splits at the first '=', so a value may hold more of them. Existing variables are
    // overwritten, and they stay set after this server is gone.
    std::size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

std::unique_ptr<ChildProcess> PulseServer::Play(const std::string& file) const {
  return ChildProcess::Start({"paplay", std::string("--device=") + kSinkName, file}, Environment(),
                             dir_.Sub("paplay.log"));
}

// -1 covers both a pactl that did not start and one still running after 10 s.
int PulseServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::unique_ptr<ChildProcess> pactl =
      ChildProcess::Start(argv, Environment(), dir_.Sub("pactl.log"));
  if (!pactl)
    return -1;
  std::optional<int> code = pactl->WaitFor(std::chrono::seconds(10));
  return code ? *code : -1;
}

bool PulseServer::RemoveMicrophone() const {
  // The remap source is the third module the script loads; find it by name.
  std::unique_ptr<ChildProcess> list = ChildProcess::Start({"pactl", "list", "short", "modules"},
                                                           Environment(), dir_.Sub("modules.txt"));
  // An empty optional also differs from 0, so a time-out gives false here too.
  if (!list || list->WaitFor(std::chrono::seconds(10)) != 0)
    return false;
  std::ifstream modules(dir_.Sub("modules.txt"));
  std::string line;
  // Each line starts with the module's index and a tab: "3", tab, "module-remap-source" unloads
  // module 3. Once it is unloaded no line matches, and a second call returns false.
  while (std::getline(modules, line))
    if (line.find("module-remap-source") != std::string::npos)
      return Pactl({"unload-module", line.substr(0, line.find('\t'))}) == 0;
  return false;
}

std::string PulseServer::Logs() const {
  return ReadFile(dir_.Sub("pulseaudio.log"));
}
