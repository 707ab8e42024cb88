// PulseVolumes: reads and sets the volume of a sound input (source) and of the default
// output (sink) of the user's PulseAudio server, as whole percents of the normal volume
// (0..100; louder than normal reads as 100). One connection for the object's life,
// served by libpulse's own thread; every call waits for the server's answer (or for
// the connection to fail), so calls never hang on a server that went away.
// Any one thread at a time.
#pragma once

#include <string>

struct pa_threaded_mainloop;
struct pa_context;

namespace platform {

class PulseVolumes {
 public:
  // Connects to the server of the environment (PULSE_SERVER or the user's default).
  PulseVolumes();
  ~PulseVolumes();
  PulseVolumes(const PulseVolumes&) = delete;
  PulseVolumes& operator=(const PulseVolumes&) = delete;

  bool Connected() const;

  // The source named `sourceName` (a PulseAudio source name); -1 when it is unknown or
  // the server cannot be asked.
  int SourceVolume(const std::string& sourceName);
  bool SetSourceVolume(const std::string& sourceName, int percent);
  int DefaultSinkVolume();
  bool SetDefaultSinkVolume(int percent);

  // The PulseAudio source name of a microphone id of the device lists
  // ("pulsesrc:NAME"), or empty for any other device.
  static std::string SourceNameOfDevice(const std::string& deviceId);

 private:
  int ReadVolume(bool source, const std::string& name);
  bool WriteVolume(bool source, const std::string& name, int percent);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool connected_ = false;
};

}  // namespace platform
