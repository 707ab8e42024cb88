/*
 * Raises the volume of captured audio, suppresses its noise and passes it on in chunks of limited
 * size. ProcessBatch collects buffers in pending_ until kBatchSize are there; ProcessTen joins
 * them with the bytes left over in carry_, works on whole 10 ms frames and keeps the new remainder
 * for the next round. Timestamps are moved back by the length of that carry.
 */
#include "media/audio/audio_edit_filter.h"

#include <algorithm>
#include <cstring>

AudioEditFilter::AudioEditFilter(NoiseSuppressorFactory factory)
    : QueuedStage("audioedit"), factory_(std::move(factory)) {}

// The worker has to end here, while the members that ProcessBatch uses still exist.
AudioEditFilter::~AudioEditFilter() {
  StopWorker();
}

int AudioEditFilter::Init(int sampleRate, int policy) {
  sampleRate_ = sampleRate;
  policy_ = policy;
  // Made here for the capture's usual stereo; the worker makes it again if buffers
  // arrive in another format.
  return EnsureSuppressor(sampleRate, 2) ? 0 : -1;
}

// A suppressor is kept as long as rate and channels stay the same. With none made, this returns
// false and is tried again at the next batch; the audio then goes out with gain only.
bool AudioEditFilter::EnsureSuppressor(int sampleRate, int channels) {
  if (suppressor_ && suppressorRate_ == sampleRate && suppressorChannels_ == channels)
    return true;
  suppressor_ = factory_ ? factory_(sampleRate, channels, policy_) : nullptr;
  suppressorRate_ = sampleRate;
  suppressorChannels_ = channels;
  return suppressor_ != nullptr;
}

void AudioEditFilter::OnStop() {
  pending_.clear();
  carry_.clear();
}

void AudioEditFilter::OnPauseChanged(bool) {
  SignalWake();
}

void AudioEditFilter::ProcessBatch(std::vector<DataBufferRef>& batch) {
  for (DataBufferRef& buffer : batch)
    pending_.push_back(std::move(buffer));
  while (pending_.size() >= kBatchSize)
    ProcessTen();
}

void AudioEditFilter::ProcessTen() {
  std::vector<DataBufferRef> taken(std::make_move_iterator(pending_.begin()),
                                   std::make_move_iterator(pending_.begin() + kBatchSize));
  pending_.erase(pending_.begin(), pending_.begin() + kBatchSize);
  const DataBuffer& first = *taken.front();

  // The buffer's width field carries the sample rate; 0 falls back to the rate given to Init. The
  // first buffer's format is applied to the whole batch.
  const int sampleRate = first.width ? static_cast<int>(first.width) : sampleRate_;
  const int channels = AudioChannels(first) ? static_cast<int>(AudioChannels(first)) : 2;
  // One 10-ms frame of every channel, and the bytes of one millisecond.
  const std::size_t frameBytes = static_cast<std::size_t>(sampleRate / 100) * channels * 2;
  const std::size_t bytesPerMs = static_cast<std::size_t>(sampleRate) * channels * 2 / 1000;
  if (frameBytes == 0 || bytesPerMs == 0)
    return;

  std::size_t total = carry_.size();
  for (const DataBufferRef& buffer : taken)
    total += buffer->length;
  const std::uint32_t carryMs = static_cast<std::uint32_t>(carry_.size() / bytesPerMs);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(total);
  bytes.insert(bytes.end(), carry_.begin(), carry_.end());
  for (const DataBufferRef& buffer : taken)
    if (buffer->data())
      bytes.insert(bytes.end(), buffer->data(), buffer->data() + buffer->length);
  // Counted again, because buffers without data were skipped above.
  total = bytes.size();

  // At 44100 Hz stereo a frame is 1764 bytes. From 40960 bytes, 23 frames (40572 bytes) are
  // processed and 388 are carried; at 176 bytes per millisecond the next batch starts 2 ms before
  // its first buffer's timestamp.
  const std::size_t processed = total / frameBytes * frameBytes;
  carry_.assign(bytes.begin() + processed, bytes.end());

  // Gain, with clamping, over the whole frames.
  const std::size_t samples = processed / 2;
  // work_ only grows, so it may hold old samples past this batch; the steps below stop at samples
  // or processed.
  if (work_.size() < samples)
    work_.resize(samples);
  std::memcpy(work_.data(), bytes.data(), processed);
  for (std::size_t i = 0; i < samples; ++i) {
    auto raised = static_cast<std::int32_t>(work_[i] * kGain);
    work_[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(raised, -32768, 32767));
  }

  // Noise suppression frame by frame, every channel on its own. A frame the suppressor
  // refuses keeps its raised samples.
  if (EnsureSuppressor(sampleRate, channels))
    for (std::size_t offset = 0; offset < samples; offset += frameBytes / 2)
      suppressor_->ProcessFrame(work_.data() + offset);

  const std::uint32_t start = first.timestamp - carryMs;
  const auto* result = reinterpret_cast<const std::uint8_t*>(work_.data());
  auto emit = [&](std::size_t offset, std::size_t length, std::uint32_t timestamp) {
    auto chunk = MakeRef<DataBuffer>(result + offset, length);
    if (!chunk->data())
      return;
    chunk->type = DataType_Audio;
    chunk->timestamp = timestamp;
    chunk->width = first.width;
    chunk->height = first.height;
    chunk->bitCount = first.bitCount;
    Deliver(std::move(chunk));
  };
  if (processed > kOutputChunk) {
    // Rounded down to whole milliseconds. The error does not build up across batches, since each
    // takes its start from its own first buffer.
    const std::uint32_t chunkMs = static_cast<std::uint32_t>(kOutputChunk / bytesPerMs);
    std::uint32_t timestamp = start;
    for (std::size_t offset = 0; offset < processed; offset += kOutputChunk) {
      emit(offset, std::min(kOutputChunk, processed - offset), timestamp);
      timestamp += chunkMs;
    }
  } else if (processed > 0) {
    emit(0, processed, start);
  }
}
