// PulseServer: a private PulseAudio daemon for one test, in a temporary folder, with a
// null sink ("vt_speaker") and a remap source of that sink's monitor ("vt_microphone")
// as the microphone: what is played into the sink arrives at the microphone in real
// time. A silent stream keeps the sink running at a low latency, as a sound card runs:
// an idle null sink works in 2-second blocks, so a microphone would start 2 s late.
// Works as root too (CI). Owned by the test thread; the destructor stops the
// daemon.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

class PulseServer {
 public:
  static constexpr char kSinkName[] = "vt_speaker";
  static constexpr char kSourceName[] = "vt_microphone";

  // Starts the daemon and waits until it answers. Null, with the reason and the
  // daemon's output on stderr, when it cannot start.
  static std::unique_ptr<PulseServer> Start();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // "PULSE_SERVER=…", "PULSE_RUNTIME_PATH=…", "HOME=…", "XDG_RUNTIME_DIR=…" for the
  // children that should use this daemon.
  std::vector<std::string> Environment() const;
  // Sets the same variables in this process (for capture inside the test itself).
  void UseInThisProcess() const;

  // The microphone's device id in the program's device lists.
  std::string MicrophoneId() const { return std::string("pulsesrc:") + kSourceName; }

  // Starts playing a sound file into the sink (paplay); the caller waits for it.
  std::unique_ptr<ChildProcess> Play(const std::string& file) const;
  // Runs pactl with `args` against this daemon; its exit code (or -1).
  int Pactl(const std::vector<std::string>& args) const;
  // Removes the microphone module. PulseAudio moves a stream that records from it to
  // another source, so capture goes on from there.
  bool RemoveMicrophone() const;
  // Stops the daemon (SIGTERM, then SIGKILL after 5 s): every device of it is gone.
  void Stop();

  std::string Logs() const;
  const std::string& folder() const { return dir_.path(); }

 private:
  PulseServer() = default;

  TempDir dir_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> keepAwake_;
};
