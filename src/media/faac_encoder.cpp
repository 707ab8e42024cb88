/*
 * Encodes interleaved 16-bit PCM to raw AAC with libavcodec. Open builds a context, one reusable
 * frame and one packet, and stores them in codec_ only when every step has succeeded. Encode
 * gathers input in waiting_, cuts it into full frames, converts them to planar float and appends
 * the resulting packets to the caller's vector. A partial frame waits for the next call.
 */
#include "media/faac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// The FFmpeg free functions take a pointer to the pointer and null it; here that touches only the
// deleter's own parameter.
struct ContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

struct FaacEncoder::Codec {
  std::unique_ptr<AVCodecContext, ContextFree> context;
  std::unique_ptr<AVFrame, FrameFree> frame;
  std::unique_ptr<AVPacket, PacketFree> packet;
  int channels = 0;
  // Counts samples per channel, matching the 1/sampleRate time base: frames of 1024 samples get 0,
  // 1024, 2048.
  std::int64_t nextPts = 0;
};

FaacEncoder::FaacEncoder() = default;
FaacEncoder::~FaacEncoder() = default;

bool FaacEncoder::Open(std::uint32_t sampleRate,
                       std::uint32_t channels,
                       std::uint32_t bitsPerSample,
                       std::uint32_t bitRate) {
  // Dropped first, so a failed Open leaves the encoder closed and old samples never enter a new
  // stream.
  codec_.reset();
  waiting_.clear();
  if (bitsPerSample != 16 || channels < 1 || channels > 2 || sampleRate == 0)
    return false;
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  if (!aac)
    return false;
  auto codec = std::make_unique<Codec>();
  codec->context.reset(avcodec_alloc_context3(aac));
  codec->frame.reset(av_frame_alloc());
  codec->packet.reset(av_packet_alloc());
  if (!codec->context || !codec->frame || !codec->packet)
    return false;
  AVCodecContext* context = codec->context.get();
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = static_cast<int>(sampleRate);
  av_channel_layout_default(&context->ch_layout, static_cast<int>(channels));
  // bitRate is per channel: 64000 with two channels asks for 128000.
  context->bit_rate = static_cast<std::int64_t>(bitRate) * channels;
  context->profile = FF_PROFILE_AAC_LOW;
  context->time_base = AVRational{1, static_cast<int>(sampleRate)};
  // The frame size is known only once the codec is open, so the frame's buffer is allocated
  // afterwards. A size of zero would keep the loop in Encode from ending.
  if (avcodec_open2(context, aac, nullptr) < 0 || context->frame_size <= 0)
    return false;
  AVFrame* frame = codec->frame.get();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = context->frame_size;
  frame->sample_rate = context->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
      av_frame_get_buffer(frame, 0) < 0)
    return false;
  codec->channels = static_cast<int>(channels);
  codec_ = std::move(codec);
  return true;
}

bool FaacEncoder::IsOpen() const {
  return codec_ != nullptr;
}

std::size_t FaacEncoder::inputSamples() const {
  // Counts values across channels: 1024 per channel in stereo is 2048.
  return codec_ ? static_cast<std::size_t>(codec_->context->frame_size) * codec_->channels : 0;
}

std::size_t FaacEncoder::Encode(const std::int16_t* input,
                                std::size_t samples,
                                std::vector<Frame>& frames) {
  if (!codec_ || !input)
    return 0;
  waiting_.insert(waiting_.end(), input, input + samples);
  const std::size_t perFrame = inputSamples();
  const int channels = codec_->channels;
  AVFrame* frame = codec_->frame.get();
  std::size_t produced = 0;
  std::size_t used = 0;
  while (waiting_.size() - used >= perFrame) {
    // The codec may still reference the last frame's buffer; this gives the frame its own copy if
    // so.
    if (av_frame_make_writable(frame) < 0)
      break;
    const std::int16_t* source = waiting_.data() + used;
    for (int c = 0; c < channels; ++c) {
      auto* plane = reinterpret_cast<float*>(frame->data[c]);
      // Splits the channels and scales to -1..1: in stereo, i = 3 of channel 1 reads source[7],
      // and 16384 becomes 0.5.
      for (int i = 0; i < frame->nb_samples; ++i)
        plane[i] = source[i * channels + c] * (1.0f / 32768.0f);
    }
    // Advanced before sending, so a refused frame is skipped, not retried, and later timestamps
    // keep their place.
    used += perFrame;
    frame->pts = codec_->nextPts;
    codec_->nextPts += frame->nb_samples;
    if (avcodec_send_frame(codec_->context.get(), frame) < 0)
      continue;
    // The codec may hold a frame back, so a sent frame can yield no packet yet.
    while (avcodec_receive_packet(codec_->context.get(), codec_->packet.get()) == 0) {
      AVPacket* packet = codec_->packet.get();
      frames.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
      ++produced;
    }
  }
  // Erased once after the loop: of 3000 stereo values 2048 are used and 952 stay.
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(used));
  return produced;
}
