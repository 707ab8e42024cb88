/*
 * Encodes 16-bit PCM in place: Start opens an encoder from the stored settings, OnNewSource
 * encodes under the lock and delivers after it, and Stop destroys the encoder.
 */
#include "media/codec/aac_stage.h"

#include <cstring>

#include "platform/debug_log.h"

AacStage::~AacStage() {
  Stop();
}

void AacStage::SetConfig(const AudioSettings& settings) {
  settings_ = settings;
}

void AacStage::Start() {
  std::lock_guard guard(lock_);
  latest_ = nullptr;
  set_state(kRunning);
  // An encoder that already exists is kept, so changed rates or channels reach it only after a
  // Stop.
  if (!encoder_) {
    encoder_ = std::make_unique<AacEncoder>();
    if (!encoder_->Open(settings_.sampleRate, settings_.channels, settings_.bitsPerSample,
                        settings_.aacBitRate))
      platform::DebugLog("media/codec", "aac encoder open failed");
  }
}

void AacStage::Stop() {
  // The state changes before the lock is taken, so new input is turned away while a running encode
  // finishes.
  set_state(kStopped);
  std::lock_guard guard(lock_);
  encoder_.reset();
  latest_ = nullptr;
}

bool AacStage::EncoderOpen() const {
  std::lock_guard guard(lock_);
  return encoder_ && encoder_->IsOpen();
}

void AacStage::OnNewSource(const std::string&, DataBufferRef buffer) {
  if (state() != kRunning || !buffer || !buffer->data() || buffer->length == 0)
    return;
  std::vector<AacEncoder::Frame> frames;
  {
    std::lock_guard guard(lock_);
    latest_ = buffer;
    if (!encoder_ || settings_.bitsPerSample != 16)
      return;
    // Whole samples only: 4097 bytes give 2048 samples and the odd byte is dropped.
    std::vector<std::int16_t> samples(buffer->length / 2);
    std::memcpy(samples.data(), buffer->data(), samples.size() * 2);
    encoder_->Encode(samples.data(), samples.size(), frames);
  }
  // Observers run without the lock, so slow delivery does not hold up Stop.
  for (const AacEncoder::Frame& frame : frames) {
    auto out = MakeRef<DataBuffer>(frame.data(), frame.size());
    if (!out->data())
      continue;
    out->type = DataType_Audio;
    out->timestamp = buffer->timestamp;
    Deliver(std::move(out));
  }
}
