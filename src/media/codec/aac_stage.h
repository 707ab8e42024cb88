// AacStage: the AAC stage between the audio processing stage (where it observes under
// kAacStageName) and the publisher ("rtmp"). It encodes inside OnNewSource, on the caller's thread
// (the audio processing worker), and hands on each raw AAC-LC frame (type DataType_Audio) with the
// timestamp of the input that finished it. The encoder exists from Start() to Stop().
//
// Threads: OnNewSource on the audio processing thread; SetConfig/Start/Stop/Pause on
// the controlling (UI) thread. The lock guards the encoder and the latest input, so
// Stop() never closes the encoder under a running encode.
#pragma once

#include <memory>
#include <mutex>

#include "media/codec/aac_encoder.h"
#include "media/stage/capture_settings.h"
#include "media/stage/source_observer.h"
#include "media/stage/source_producer.h"
#include "media/stage/stage_control.h"

// The name under which the AAC stage observes the audio processing stage.
inline constexpr char kAacStageName[] = "aac";

class AacStage : public ISourceObserver, public SourceProducer, public StageControl {
 public:
  AacStage() = default;
  ~AacStage() override;

  void SetConfig(const AudioSettings& settings);
  void Start() override;
  void Stop() override;
  void Pause(bool pause) override { ApplyPause(pause); }

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;

  // Whether Start() could open the encoder.
  bool EncoderOpen() const;

 private:
  AudioSettings settings_;
  mutable std::mutex lock_;
  std::unique_ptr<AacEncoder> encoder_;
  DataBufferRef latest_;
};
