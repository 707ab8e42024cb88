/*
 * Plays raw PCM through PulseAudio's blocking simple API. The stream pointer is the only state:
 * Open replaces any earlier stream, Write and Flush use the current one and do nothing without it,
 * and Close may be called repeatedly.
 */
#include "platform/pulse/pulse_playback.h"

#include <pulse/simple.h>

namespace platform {

PulsePlayback::~PulsePlayback() {
  Close();
}

bool PulsePlayback::Open(const std::string& streamName, int sampleRate, int channels) {
  Close();
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<std::uint32_t>(sampleRate);
  spec.channels = static_cast<std::uint8_t>(channels);
  if (!pa_sample_spec_valid(&spec))
    return false;
  // A short queue: the default holds two seconds, which would keep sounding after stop.
  pa_buffer_attr attr;
  // The value -1 leaves a field to the server's default; only the target length is set here.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // The length is a time turned into bytes, which needs the valid format checked above. At 48000
  // Hz, stereo, 16 bits, a second is 192000 bytes, so 200 ms are 38400.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(200 * 1000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  stream_ = pa_simple_new(nullptr, "Veltrano", PA_STREAM_PLAYBACK, nullptr, streamName.c_str(),
                          &spec, nullptr, &attr, &error);
  return stream_ != nullptr;
}

bool PulsePlayback::Write(const void* data, std::size_t size) {
  int error = 0;
  return stream_ && pa_simple_write(stream_, data, size, &error) == 0;
}

void PulsePlayback::Flush() {
  int error = 0;
  if (stream_)
    pa_simple_flush(stream_, &error);
}

void PulsePlayback::Close() {
  if (pa_simple* stream = stream_) {
    stream_ = nullptr;
    pa_simple_free(stream);
  }
}

}  // namespace platform
