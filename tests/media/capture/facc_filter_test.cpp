/*
 * Feeds FaccFilter blocks of 32 kHz stereo PCM and examines the AAC frames that a Collector
 * receives as its observer. Settings go in before Start, which opens the encoder from them; blocks
 * are encoded only between Start and Stop. The tests read the Collector right after OnNewSource
 * without waiting, so they rely on a frame being delivered before that call returns.
 */
#include "media/facc_filter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <numbers>

#include "collector.h"

namespace {

// 1024 stereo frames of a 1 kHz tone at 32 kHz, continuing from `frame`.
DataBufferRef ToneBlock(std::size_t frame, std::uint32_t timestamp) {
  // 1024 frames of 2 channels are 2048 samples, or 4096 bytes.
  std::vector<std::int16_t> samples(2048);
  for (std::size_t i = 0; i < 1024; ++i) {
    // The phase comes from the absolute frame number, so consecutive blocks join without a jump.
    // One period is 32 frames.
    double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(frame + i) / 32000.0;
    auto value = static_cast<std::int16_t>(8000 * std::sin(phase));
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
  }
  auto buffer = MakeRef<DataBuffer>(samples.data(), samples.size() * 2);
  buffer->timestamp = timestamp;
  buffer->width = 32000;
  // The channel count sits in the upper 16 bits and the sample size in the lower, giving
  // 0x00020010; width carries the sample rate.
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
  // avcodec_free_context frees extradata, so it has to come from FFmpeg's allocator. The 64 zeroed
  // bytes after the config are the padding FFmpeg's bitstream readers may read into.
  context->extradata = static_cast<std::uint8_t*>(av_mallocz(sizeof config + 64));
  std::memcpy(context->extradata, config, sizeof config);
  context->extradata_size = sizeof config;
  EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> left;
  for (const DataBufferRef& aac : frames) {
    // The packet borrows the DataBuffer's bytes and owns no reference, so av_packet_free leaves
    // them alone.
    packet->data = aac->data();
    packet->size = static_cast<int>(aac->length);
    EXPECT_EQ(avcodec_send_packet(context, packet), 0);
    while (avcodec_receive_frame(context, frame) == 0) {
      EXPECT_EQ(frame->sample_rate, 32000);
      EXPECT_EQ(frame->ch_layout.nb_channels, 2);
      EXPECT_EQ(frame->nb_samples, 1024);
      // Read as planar float: data[0] is the left channel alone, with full scale at 1.0. That is
      // why the RMS below is multiplied by 32768.
      auto* plane = reinterpret_cast<const float*>(frame->data[0]);
      left.insert(left.end(), plane, plane + frame->nb_samples);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return left;
}

TEST(FaccFilterTest, EachBlockBecomesOneFrameAfterTheEncodersDelayWithItsInputsTime) {
  FaccFilter filter;
  Collector out;
  filter.AddObserver("rtmp", &out);
  filter.SetConfig(RoomAudio());
  filter.Start();
  ASSERT_TRUE(filter.EncoderOpen());

  std::size_t before = 0;
  std::size_t delay = 0;
  for (std::size_t n = 0; n < 40; ++n) {
    // 1024 frames at 32000 Hz last 32 ms, hence the timestamp step of 32.
    filter.OnNewSource("faccencoder", ToneBlock(1024 * n, 500 + 32 * n));
    std::size_t now = out.size();
    EXPECT_LE(now - before, 1u) << "one 4096-byte block, at most one frame";
    // Blocks swallowed before the first frame count as delay. From then on every block must yield
    // a frame carrying that block's own time: with a delay of 1, the first frame is stamped 532,
    // not 500. A block without a frame would leave the older time at the back and fail.
    if (now == 0)
      ++delay;
    else
      EXPECT_EQ(out.WaitFor(now).back()->timestamp, 500 + 32 * n);
    before = now;
  }
  EXPECT_LE(delay, 2u);
  std::vector<DataBufferRef> frames = out.WaitFor(0);
  ASSERT_EQ(frames.size(), 40 - delay);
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
  // Skips the first 8 frames, where the codec is still settling, and averages the next 12.
  for (std::size_t i = 8 * 1024; i < 20 * 1024; ++i)
    sum += left[i] * left[i];
  double rms = std::sqrt(sum / (12 * 1024)) * 32768;
  // 8000 / sqrt(2) is about 5657, so 2 dB either way accepts an RMS from roughly 4490 to 7120.
  EXPECT_NEAR(20 * std::log10(rms / (8000 / std::sqrt(2.0))), 0.0, 2.0);
}

TEST(FaccFilterTest, EncodesNothingWhenStoppedOrPausedOrOpenedWithAnUnusableFormat) {
  // All three filters share one Collector, so the single size check at the end covers each of
  // them.
  Collector out;
  FaccFilter stopped;
  stopped.AddObserver("rtmp", &out);
  stopped.SetConfig(RoomAudio());
  for (std::size_t n = 0; n < 4; ++n)
    stopped.OnNewSource("faccencoder", ToneBlock(1024 * n, 0));

  FaccFilter paused;
  paused.AddObserver("rtmp", &out);
  paused.SetConfig(RoomAudio());
  paused.Start();
  paused.Pause(true);
  for (std::size_t n = 0; n < 4; ++n)
    paused.OnNewSource("faccencoder", ToneBlock(1024 * n, 0));

  FaccFilter wrongBits;
  AudioSettings settings = RoomAudio();
  settings.bitsPerSample = 24;
  wrongBits.AddObserver("rtmp", &out);
  wrongBits.SetConfig(settings);
  wrongBits.Start();
  // Start returns nothing to check here; the refused 24-bit format shows only in EncoderOpen.
  EXPECT_FALSE(wrongBits.EncoderOpen());
  for (std::size_t n = 0; n < 4; ++n)
    wrongBits.OnNewSource("faccencoder", ToneBlock(1024 * n, 0));
  EXPECT_EQ(out.size(), 0u);
}

TEST(FaccFilterTest, StopClosesTheEncoderAndStartOpensAFreshOne) {
  FaccFilter filter;
  Collector out;
  filter.AddObserver("rtmp", &out);
  filter.SetConfig(RoomAudio());
  filter.Start();
  for (std::size_t n = 0; n < 5; ++n)
    filter.OnNewSource("faccencoder", ToneBlock(1024 * n, 0));
  // WaitFor returns a copy of the list, so firstRun stays fixed while the second run adds to the
  // Collector.
  std::vector<DataBufferRef> firstRun = out.WaitFor(0);
  filter.Stop();
  EXPECT_FALSE(filter.EncoderOpen());
  filter.OnNewSource("faccencoder", ToneBlock(0, 0));
  EXPECT_EQ(out.size(), firstRun.size());

  // The same tone again: a fresh encoder makes the same bytes as the first run did; one
  // that kept its state would carry the tone it had already heard.
  filter.Start();
  EXPECT_TRUE(filter.EncoderOpen());
  for (std::size_t n = 0; n < 5; ++n)
    filter.OnNewSource("faccencoder", ToneBlock(1024 * n, 0));
  std::vector<DataBufferRef> all = out.WaitFor(0);
  ASSERT_EQ(all.size(), 2 * firstRun.size());
  // Five blocks less a delay of at most two leave three frames; this also keeps the loop below
  // from comparing nothing.
  ASSERT_GE(firstRun.size(), 3u);
  for (std::size_t i = 0; i < firstRun.size(); ++i) {
    const DataBufferRef& before = firstRun[i];
    const DataBufferRef& again = all[firstRun.size() + i];
    // The lengths are compared first, so memcmp runs only on frames of equal size.
    EXPECT_TRUE(before->length == again->length &&
                std::memcmp(before->data(), again->data(), before->length) == 0)
        << "frame " << i;
  }
}

}  // namespace
