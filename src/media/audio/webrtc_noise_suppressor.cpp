/*
 * Fits WebRTC's audio processing to the NoiseSuppressor interface. The factory function checks the
 * rate and channel count, sets up a processing object with noise suppression enabled and hands it
 * to the adapter, which owns it from then on. Each frame is copied into a WebRTC frame, processed
 * there and copied back.
 */
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>

#include "media/audio/noise_suppressor.h"

namespace {

class WebRtcNoiseSuppressor : public NoiseSuppressor {
 public:
  WebRtcNoiseSuppressor(std::unique_ptr<webrtc::AudioProcessing> processing,
                        int sampleRate,
                        int channels)
      : processing_(std::move(processing)), sampleRate_(sampleRate), channels_(channels) {}

  bool ProcessFrame(std::int16_t* frame) override {
    const std::size_t perChannel = static_cast<std::size_t>(sampleRate_ / 100);
    // At 32000 Hz in stereo this is 320 * 2 = 640 samples, so each copy moves 1280 bytes.
    const std::size_t samples = perChannel * channels_;
    frame_.samples_per_channel_ = perChannel;
    frame_.sample_rate_hz_ = sampleRate_;
    frame_.num_channels_ = channels_;
    frame_.interleaved_ = true;
    std::memcpy(frame_.data_, frame, samples * sizeof(std::int16_t));
    // The result is copied back only after success, so an error leaves the caller's samples as
    // they were.
    if (processing_->ProcessStream(&frame_) != webrtc::AudioProcessing::kNoError)
      return false;
    std::memcpy(frame, frame_.data_, samples * sizeof(std::int16_t));
    return true;
  }

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
  int sampleRate_;
  int channels_;
  // Refilled on every call, so one instance must not process two frames at the same time.
  webrtc::AudioFrame frame_;
};

}  // namespace

std::unique_ptr<NoiseSuppressor> CreateWebRtcNoiseSuppressor(int sampleRate,
                                                             int channels,
                                                             int policy) {
  if ((sampleRate != 8000 && sampleRate != 16000 && sampleRate != 32000) || channels < 1 ||
      channels > 2)
    return nullptr;
  std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create());
  if (!processing)
    return nullptr;
  const webrtc::NoiseSuppression::Level levels[] = {
      webrtc::NoiseSuppression::kLow, webrtc::NoiseSuppression::kModerate,
      webrtc::NoiseSuppression::kHigh, webrtc::NoiseSuppression::kVeryHigh};
  int layout = channels == 2 ? webrtc::AudioProcessing::kStereo : webrtc::AudioProcessing::kMono;
  // Input, output and reverse streams share one rate and layout, so frames keep their size. The
  // policy is clamped before it indexes the table: 7 selects kVeryHigh, -1 selects kLow. If a step
  // fails, the unique_ptr frees the processing object.
  if (processing->Initialize(sampleRate, sampleRate, sampleRate,
                             static_cast<webrtc::AudioProcessing::ChannelLayout>(layout),
                             static_cast<webrtc::AudioProcessing::ChannelLayout>(layout),
                             static_cast<webrtc::AudioProcessing::ChannelLayout>(layout)) !=
          webrtc::AudioProcessing::kNoError ||
      processing->noise_suppression()->set_level(levels[std::clamp(policy, 0, 3)]) !=
          webrtc::AudioProcessing::kNoError ||
      processing->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError)
    return nullptr;
  return std::make_unique<WebRtcNoiseSuppressor>(std::move(processing), sampleRate, channels);
}
