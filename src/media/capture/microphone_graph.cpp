/*
 * Opens a capture pipeline for the chosen device and turns each block it hands over into a stamped
 * audio buffer for the base class's queue. Init has to succeed before the device can start, and it
 * sets the block clock and settings that OnBlock reads.
 */
#include "media/capture/microphone_graph.h"

#include "platform/debug_log.h"
#include "platform/gst/audio_capture_pipeline.h"

MicrophoneGraph::MicrophoneGraph(MediaClock& clock)
    : CaptureGraph("microphone", DataType_Audio), clock_(clock) {}

// Stop is called here because virtual calls made from the base destructor no longer reach this
// class's StopDevice.
MicrophoneGraph::~MicrophoneGraph() {
  Stop();
  pipeline_.reset();
}

int MicrophoneGraph::Init(const AudioSettings& settings) {
  Stop();
  // The old pipeline goes first, so a failed Init leaves none and StartDevice then returns false.
  pipeline_.reset();
  settings_ = settings;
  // Bytes per second at 2 bytes a sample: 32000 Hz stereo gives 128000.
  blockClock_ = AudioBlockClock(settings.captureSampleRate * 2 * settings.captureChannels);
  if (settings.deviceId.empty() || settings.captureBitsPerSample != 16)
    return -1;
  platform::AudioCaptureRequest request;
  request.deviceId = settings.deviceId;
  request.sampleRate = static_cast<int>(settings.captureSampleRate);
  request.channels = settings.captureChannels;
  platform::DebugLog("media/capture", "Lumivox,nSamplesPerSec=%d,wBitsPerSample=%d,nChannels=%d",
                     request.sampleRate, 16, request.channels);
  pipeline_ = platform::AudioCapturePipeline::Open(
      request, [this](const std::uint8_t* block, std::size_t size) { OnBlock(block, size); },
      [] { platform::DebugLog("media/capture", "microphone delivery ended"); });
  return pipeline_ ? 0 : -1;
}

bool MicrophoneGraph::IsCapturing() const {
  return pipeline_ && pipeline_->IsCapturing();
}

bool MicrophoneGraph::StartDevice() {
  blockClock_.Reset();
  return pipeline_ && pipeline_->Start();
}

void MicrophoneGraph::StopDevice() {
  if (pipeline_)
    pipeline_->Stop();
}

void MicrophoneGraph::OnBlock(const std::uint8_t* block, std::size_t size) {
  auto buffer = MakeRef<DataBuffer>(block, size);
  if (!buffer->data())
    return;
  buffer->type = DataType_Audio;
  buffer->timestamp = blockClock_.Stamp(clock_.Elapsed(), size);
  buffer->width = settings_.captureSampleRate;
  buffer->height = PackAudioFormat(16, settings_.captureChannels);
  QueueCaptured(std::move(buffer));
}
