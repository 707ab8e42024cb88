// MicrophoneGraph: the microphone. Init() opens the chosen microphone for 16-bit PCM at
// the capture rate and channel count of the settings; the graph then delivers blocks
// of exactly 1024 frames (4096 bytes at 32 kHz 16-bit stereo), type DataType_Audio,
// `width` = sample rate, `height` = bits | channels << 16, stamped with the media
// clock. A microphone that disappears ends the delivery quietly. Threads and switches
// as CaptureGraph says.
#pragma once

#include <memory>

#include "media/capture/audio_block_clock.h"
#include "media/capture/capture_graph.h"
#include "media/stage/capture_settings.h"
#include "media/stage/media_clock.h"

namespace platform {
class AudioCapturePipeline;
}

class MicrophoneGraph : public CaptureGraph {
 public:
  explicit MicrophoneGraph(MediaClock& clock = MediaClock::Instance());
  ~MicrophoneGraph() override;

  // 0 when the microphone is open; -1 for an empty or unknown id, a format other than
  // 16-bit PCM, or a device that cannot be opened. Stops a running graph first.
  int Init(const AudioSettings& settings);

  const AudioSettings& settings() const { return settings_; }
  bool IsCapturing() const override;

 private:
  bool StartDevice() override;
  void StopDevice() override;
  void OnBlock(const std::uint8_t* block, std::size_t size);  // streaming thread

  MediaClock& clock_;
  AudioBlockClock blockClock_{32000 * 4};  // set for the device's format by Init
  AudioSettings settings_;
  std::unique_ptr<platform::AudioCapturePipeline> pipeline_;
};
