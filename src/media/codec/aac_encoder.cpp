/*
 * Collects PCM until a whole frame is waiting, then runs it through the library's function table
 * and keeps the raw AAC bytes. Open builds the library state in a local Codec and installs it only
 * after the last setup call succeeds, so a failed Open leaves the encoder closed. Encode carries
 * samples short of a frame over to its next call.
 */
#include "media/codec/aac_encoder.h"

#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include "platform/debug_log.h"

namespace {

// The largest raw AAC frame: 6144 bits per channel.
constexpr std::size_t kMaxFrameBytes = 768 * 2;

}  // namespace

struct AacEncoder::Codec {
  VO_AUDIO_CODECAPI api{};
  VO_MEM_OPERATOR memory{};  // the encoder keeps its address: Codec never moves
  VO_HANDLE handle = nullptr;
  int channels = 0;

  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  // The body runs before the members are destroyed, so the function table and memory operators
  // still exist while Uninit uses them.
  ~Codec() {
    if (handle)
      api.Uninit(handle);
  }
};

AacEncoder::AacEncoder() = default;
AacEncoder::~AacEncoder() = default;

bool AacEncoder::Open(std::uint32_t sampleRate,
                      std::uint32_t channels,
                      std::uint32_t bitsPerSample,
                      std::uint32_t bitRate) {
  // Leftover samples belong to the old format and must not lead the first frame of the new one.
  codec_.reset();
  waiting_.clear();
  if (bitsPerSample != 16 || channels < 1 || channels > 2 || sampleRate == 0)
    return false;
  // The library takes 4 to 160 kbit/s a channel, at most six bits a sample; it answers any
  // other rate with a rate of its own choosing, and success.
  if (bitRate < 4000 || bitRate > 160000 || bitRate > 6ull * sampleRate)
    return false;
  auto codec = std::make_unique<Codec>();
  if (voGetAACEncAPI(&codec->api) != VO_ERR_NONE)
    return false;
  codec->memory.Alloc = cmnMemAlloc;
  codec->memory.Copy = cmnMemCopy;
  codec->memory.Free = cmnMemFree;
  codec->memory.Set = cmnMemSet;
  codec->memory.Check = cmnMemCheck;
  codec->memory.Compare = cmnMemCompare;
  codec->memory.Move = cmnMemMove;
  VO_CODEC_INIT_USERDATA user{};
  user.memflag = VO_IMF_USERMEMOPERATOR;
  user.memData = &codec->memory;
  if (codec->api.Init(&codec->handle, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE) {
    // Cleared so that the destructor does not call Uninit after a failed Init.
    codec->handle = nullptr;
    return false;
  }
  AACENC_PARAM params{};
  params.sampleRate = static_cast<int>(sampleRate);
  // The library takes the rate of all channels together: 64000 a channel in stereo becomes 128000.
  params.bitRate = static_cast<int>(bitRate * channels);
  params.nChannels = static_cast<short>(channels);
  params.adtsUsed = 0;  // raw frames: the publisher sends the stream's configuration once
  if (codec->api.SetParam(codec->handle, VO_PID_AAC_ENCPARAM, &params) != VO_ERR_NONE)
    return false;
  codec->channels = static_cast<int>(channels);
  codec_ = std::move(codec);
  return true;
}

bool AacEncoder::IsOpen() const {
  return codec_ != nullptr;
}

std::size_t AacEncoder::inputSamples() const {
  return codec_ ? static_cast<std::size_t>(kSamplesPerChannel) * codec_->channels : 0;
}

std::size_t AacEncoder::Encode(const std::int16_t* input,
                               std::size_t samples,
                               std::vector<Frame>& frames) {
  if (!codec_ || !input)
    return 0;
  waiting_.insert(waiting_.end(), input, input + samples);
  const std::size_t perFrame = inputSamples();
  std::size_t produced = 0;
  std::size_t used = 0;
  // With 5000 stereo samples waiting and 2048 a frame, two frames are encoded and 904 samples
  // stay.
  while (waiting_.size() - used >= perFrame) {
    VO_CODECBUFFER in{};
    in.Buffer = reinterpret_cast<VO_PBYTE>(waiting_.data() + used);
    in.Length = static_cast<VO_U32>(perFrame * sizeof(std::int16_t));
    // Advanced before encoding, so a frame that fails is skipped instead of being tried again
    // forever.
    used += perFrame;
    // One whole frame in gives one frame out.
    Frame& frame = frames.emplace_back(kMaxFrameBytes);
    VO_CODECBUFFER encoded{};
    encoded.Buffer = frame.data();
    encoded.Length = static_cast<VO_U32>(frame.size());
    VO_AUDIO_OUTPUTINFO info{};
    if (codec_->api.SetInputData(codec_->handle, &in) != VO_ERR_NONE ||
        codec_->api.GetOutputData(codec_->handle, &encoded, &info) != VO_ERR_NONE ||
        encoded.Length == 0 || encoded.Length > frame.size()) {
      frames.pop_back();
      platform::DebugLog("media/codec", "aac encoder: a frame could not be encoded");
      continue;
    }
    // Cuts the buffer from its full capacity down to the bytes really written.
    frame.resize(encoded.Length);
    ++produced;
  }
  // Erased once after the loop, so the remainder is moved once and not per frame.
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(used));
  return produced;
}
