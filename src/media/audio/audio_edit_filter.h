// AudioEditFilter: the microphone's processing stage between the microphone graph
// ("audioedit") and the AAC stage (kAacStageName). It takes the microphone's buffers
// ten at a time, raises their level six times (clamped), removes steady noise in 10-ms
// frames, and hands the result on in 4096-byte buffers (one AAC frame of 1024 stereo
// samples each) stamped t, t + 32 ms, … from the batch's first buffer. Bytes that do
// not fill a whole 10-ms frame wait, in front of the next batch, whose time moves back
// by their duration.
//
// Threads: OnNewSource on the microphone's delivery thread; processing and delivery on
// this stage's worker; Init/Start/Stop/Pause on the controlling (UI) thread, Init
// before Start.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "media/audio/noise_suppressor.h"
#include "media/stage/queued_stage.h"
#include "media/stage/source_producer.h"

class AudioEditFilter : public QueuedStage, public SourceProducer {
 public:
  static constexpr std::size_t kBatchSize = 10;
  static constexpr std::size_t kOutputChunk = 4096;
  static constexpr double kGain = 6.0;

  // The suppressor comes from `factory` (the WebRTC one unless a test gives another).
  explicit AudioEditFilter(NoiseSuppressorFactory factory = CreateWebRtcNoiseSuppressor);
  ~AudioEditFilter() override;

  // Sample rate (8000, 16000 or 32000) and suppression policy (0 mild … 3 most
  // aggressive; the room uses 32000, 3). 0, or -1 when no suppressor can be made for
  // that rate (the stage then applies the gain alone).
  int Init(int sampleRate, int policy);

 private:
  void ProcessBatch(std::vector<DataBufferRef>& batch) override;
  void OnStop() override;
  void OnPauseChanged(bool paused) override;
  void ProcessTen();
  bool EnsureSuppressor(int sampleRate, int channels);

  NoiseSuppressorFactory factory_;
  int sampleRate_ = 32000;
  int policy_ = 3;

  // Worker thread only.
  std::deque<DataBufferRef> pending_;
  std::vector<std::uint8_t> carry_;
  std::vector<std::int16_t> work_;
  std::unique_ptr<NoiseSuppressor> suppressor_;
  int suppressorRate_ = 0;
  int suppressorChannels_ = 0;
};
