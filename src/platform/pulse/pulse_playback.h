// PulsePlayback: a playback stream of raw 16-bit little-endian PCM to the default output
// of the user's PulseAudio server. The server keeps only about 200 ms queued, so a
// writer that stops writing is heard to stop soon; Flush drops what is queued.
// One thread (the writer's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct pa_simple;

namespace platform {

class PulsePlayback {
 public:
  PulsePlayback() = default;
  ~PulsePlayback();
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  // Opens the stream; false when the server cannot be reached or refuses the format.
  bool Open(const std::string& streamName, int sampleRate, int channels);
  // Blocks until the bytes are queued (at most about one queue's worth of time). False
  // when the stream is gone.
  bool Write(const void* data, std::size_t size);
  // Drops what is queued and not yet heard.
  void Flush();
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

 private:
  pa_simple* stream_ = nullptr;
};

}  // namespace platform
