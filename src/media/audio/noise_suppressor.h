// NoiseSuppressor: removes steady background noise from 10-ms frames of interleaved
// 16-bit PCM, each channel on its own. The audio processing stage owns one and calls
// it from its worker thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;
  // Works on one 10-ms frame in place (sampleRate / 100 samples per channel,
  // interleaved). False when the frame could not be processed; it is then unchanged.
  virtual bool ProcessFrame(std::int16_t* frame) = 0;
};

// policy: 0 mild … 3 most aggressive. Null for a rate the suppressor cannot work at
// (8000, 16000 and 32000 Hz work) or a channel count outside 1..2.
using NoiseSuppressorFactory =
    std::function<std::unique_ptr<NoiseSuppressor>(int sampleRate, int channels, int policy)>;

// The WebRTC audio processing library's noise suppression, and nothing else of it.
std::unique_ptr<NoiseSuppressor> CreateWebRtcNoiseSuppressor(int sampleRate,
                                                             int channels,
                                                             int policy);
