#include "media/codec/aac_stage.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <numbers>

#include "collector.h"
#include "media/codec/aac_encoder.h"

namespace {

// 1024 stereo frames of a 1 kHz tone at 32 kHz, continuing from `frame`.
DataBufferRef ToneBlock(std::size_t frame, std::uint32_t timestamp) {
  std::vector<std::int16_t> samples(2048);
  for (std::size_t i = 0; i < 1024; ++i) {
    double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(frame + i) / 32000.0;
    auto value = static_cast<std::int16_t>(8000 * std::sin(phase));
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
  }
  auto buffer = MakeRef<DataBuffer>(samples.data(), samples.size() * 2);
  buffer->timestamp = timestamp;
  buffer->width = 32000;
  buffer->height = (2u << 16) | 16u;
  return buffer;
}

AudioSettings RoomAudio() {
  return AudioSettings{};  // 32000 Hz, 16 bits, 2 channels, 16000 bit/s per channel
}

// Decodes raw AAC-LC frames as the player on the other end does, from the
// AudioSpecificConfig of 32 kHz stereo (0x12 0x90).
std::vector<float> DecodeLeft(const std::vector<DataBufferRef>& frames) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  static const std::uint8_t config[] = {0x12, 0x90};
  context->extradata = static_cast<std::uint8_t*>(av_mallocz(sizeof config + 64));
  std::memcpy(context->extradata, config, sizeof config);
  context->extradata_size = sizeof config;
  EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> left;
  for (const DataBufferRef& aac : frames) {
    packet->data = aac->data();
    packet->size = static_cast<int>(aac->length);
    EXPECT_EQ(avcodec_send_packet(context, packet), 0);
    while (avcodec_receive_frame(context, frame) == 0) {
      EXPECT_EQ(frame->sample_rate, 32000);
      EXPECT_EQ(frame->ch_layout.nb_channels, 2);
      EXPECT_EQ(frame->nb_samples, 1024);
      auto* plane = reinterpret_cast<const float*>(frame->data[0]);
      left.insert(left.end(), plane, plane + frame->nb_samples);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return left;
}

TEST(AacStageTest, EachBlockBecomesOneFrameAtOnceWithItsInputsTime) {
  AacStage filter;
  Collector out;
  filter.AddObserver("rtmp", &out);
  filter.SetConfig(RoomAudio());
  filter.Start();
  ASSERT_TRUE(filter.EncoderOpen());

  for (std::size_t n = 0; n < 40; ++n) {
    filter.OnNewSource(kAacStageName, ToneBlock(1024 * n, 500 + 32 * n));
    ASSERT_EQ(out.size(), n + 1) << "one 4096-byte block, one frame";
    EXPECT_EQ(out.WaitFor(n + 1).back()->timestamp, 500 + 32 * n);
  }
  std::vector<DataBufferRef> frames = out.WaitFor(0);
  ASSERT_EQ(frames.size(), 40u);
  for (const DataBufferRef& frame : frames) {
    EXPECT_EQ(frame->type, DataType_Audio);
    EXPECT_GT(frame->length, 0u);
    // Raw frames: no ADTS sync word.
    EXPECT_FALSE(frame->data()[0] == 0xFF && (frame->data()[1] & 0xF0) == 0xF0);
  }
  // The tone survives: RMS of 8000 / sqrt(2) in the decoded middle part (within 2 dB).
  std::vector<float> left = DecodeLeft(frames);
  ASSERT_GE(left.size(), 20u * 1024);
  double sum = 0;
  for (std::size_t i = 8 * 1024; i < 20 * 1024; ++i)
    sum += left[i] * left[i];
  double rms = std::sqrt(sum / (12 * 1024)) * 32768;
  EXPECT_NEAR(20 * std::log10(rms / (8000 / std::sqrt(2.0))), 0.0, 2.0);
}

TEST(AacStageTest, EncodesNothingWhenStoppedOrPausedOrOpenedWithAnUnusableFormat) {
  Collector out;
  AacStage stopped;
  stopped.AddObserver("rtmp", &out);
  stopped.SetConfig(RoomAudio());
  for (std::size_t n = 0; n < 4; ++n)
    stopped.OnNewSource(kAacStageName, ToneBlock(1024 * n, 0));

  AacStage paused;
  paused.AddObserver("rtmp", &out);
  paused.SetConfig(RoomAudio());
  paused.Start();
  paused.Pause(true);
  for (std::size_t n = 0; n < 4; ++n)
    paused.OnNewSource(kAacStageName, ToneBlock(1024 * n, 0));

  AacStage wrongBits;
  AudioSettings settings = RoomAudio();
  settings.bitsPerSample = 24;
  wrongBits.AddObserver("rtmp", &out);
  wrongBits.SetConfig(settings);
  wrongBits.Start();
  EXPECT_FALSE(wrongBits.EncoderOpen());
  for (std::size_t n = 0; n < 4; ++n)
    wrongBits.OnNewSource(kAacStageName, ToneBlock(1024 * n, 0));
  EXPECT_EQ(out.size(), 0u);
}

TEST(AacStageTest, StopClosesTheEncoderAndStartOpensAFreshOne) {
  AacStage filter;
  Collector out;
  filter.AddObserver("rtmp", &out);
  filter.SetConfig(RoomAudio());
  filter.Start();
  for (std::size_t n = 0; n < 5; ++n)
    filter.OnNewSource(kAacStageName, ToneBlock(1024 * n, 0));
  std::vector<DataBufferRef> firstRun = out.WaitFor(0);
  filter.Stop();
  EXPECT_FALSE(filter.EncoderOpen());
  filter.OnNewSource(kAacStageName, ToneBlock(0, 0));
  EXPECT_EQ(out.size(), firstRun.size());

  // The same tone again: a fresh encoder makes the same bytes as the first run did; one
  // that kept its state would carry the tone it had already heard.
  filter.Start();
  EXPECT_TRUE(filter.EncoderOpen());
  for (std::size_t n = 0; n < 5; ++n)
    filter.OnNewSource(kAacStageName, ToneBlock(1024 * n, 0));
  std::vector<DataBufferRef> all = out.WaitFor(0);
  ASSERT_EQ(all.size(), 2 * firstRun.size());
  ASSERT_GE(firstRun.size(), 3u);
  for (std::size_t i = 0; i < firstRun.size(); ++i) {
    const DataBufferRef& before = firstRun[i];
    const DataBufferRef& again = all[firstRun.size() + i];
    EXPECT_TRUE(before->length == again->length &&
                std::memcmp(before->data(), again->data(), before->length) == 0)
        << "frame " << i;
  }
}

// The encoder takes the rates the library honours and refuses the rest, which the
// library would silently replace by a rate of its own.
struct RateCase {
  const char* name;
  std::uint32_t sampleRate;
  std::uint32_t channels;
  std::uint32_t bitRate;  // per channel
  bool opens;
};

class AacRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(AacRate, OpensOnlyAtARateTheFramesKeep) {
  const RateCase& c = GetParam();
  AacEncoder encoder;
  ASSERT_EQ(encoder.Open(c.sampleRate, c.channels, 16, c.bitRate), c.opens);
  if (!c.opens) {
    EXPECT_FALSE(encoder.IsOpen());
    return;
  }
  // Noise fills whatever rate it is given: two seconds of it, and the frames' bytes
  // must come out near the asked rate (at its lowest the encoder overshoots by a third;
  // a rate of the library's own choosing lies far off: 86 kbit/s for 32 kHz stereo).
  std::vector<std::int16_t> noise(static_cast<std::size_t>(c.sampleRate) * c.channels * 2);
  std::uint32_t state = 12345;
  for (std::int16_t& sample : noise) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768) / 4;
  }
  std::vector<AacEncoder::Frame> frames;
  ASSERT_EQ(encoder.Encode(noise.data(), noise.size(), frames), noise.size() / (1024 * c.channels));
  std::size_t bytes = 0;
  for (const AacEncoder::Frame& frame : frames)
    bytes += frame.size();
  const double seconds = static_cast<double>(frames.size()) * 1024 / c.sampleRate;
  const double bitsPerSecond = static_cast<double>(bytes) * 8 / seconds;
  EXPECT_NEAR(bitsPerSecond, c.bitRate * c.channels, 0.4 * c.bitRate * c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Rates,
    AacRate,
    ::testing::Values(RateCase{"TheRoomsRate", 32000, 2, 16000, true},
                      RateCase{"TheLowestRate", 32000, 2, 4000, true},
                      RateCase{"BelowTheLowest", 32000, 2, 3999, false},
                      RateCase{"TheHighestRate", 32000, 2, 160000, true},
                      RateCase{"AboveTheHighest", 32000, 2, 160001, false},
                      RateCase{"SixBitsASampleMono", 8000, 1, 48000, true},
                      RateCase{"MoreThanSixBitsASample", 8000, 1, 48001, false}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

}  // namespace
