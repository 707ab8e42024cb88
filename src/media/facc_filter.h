// FaccFilter: the AAC stage between the audio processing stage ("faccencoder") and
// the publisher ("rtmp"). It encodes inside OnNewSource, on the caller's thread (the
// audio processing worker), and hands on each raw AAC-LC frame (type DataType_Audio)
// with the timestamp of the input that finished it. The encoder exists from Start()
// to Stop().
//
// Threads: OnNewSource on the audio processing thread; SetConfig/Start/Stop/Pause on
// the controlling (UI) thread. The lock guards the encoder and the latest input, so
// Stop() never closes the encoder under a running encode.
#pragma once

#include <memory>
#include <mutex>

#include "media/capture_settings.h"
#include "media/faac_encoder.h"
#include "media/source_observer.h"
#include "media/source_productor.h"
#include "media/source_productor_control.h"

class FaccFilter : public ISourceObserver, public SourceProductor, public SourceProductorControl {
 public:
  FaccFilter() = default;
  ~FaccFilter() override;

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
  std::unique_ptr<FaacEncoder> encoder_;
  DataBufferRef latest_;
};
