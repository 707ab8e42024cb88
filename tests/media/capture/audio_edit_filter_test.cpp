/*
 * Pushes PCM buffers through an AudioEditFilter and checks the chunks that reach a Collector:
 * their number, sizes, times and samples. The filter gathers ten buffers into a batch, so tests
 * push multiples of ten and then wait for the chunks. The fixture hands it a suppressor that
 * changes nothing, which makes the batching, the carried remainder and the sixfold gain
 * predictable to the sample. The last test leaves the filter its own suppressor and can therefore
 * only judge loudness.
 */
#include "media/audio/audio_edit_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "collector.h"
#include "media/codec/aac_stage.h"

namespace {

constexpr std::uint32_t kRate = 32000;
// Channels in the upper 16 bits, bits per sample in the lower.
constexpr std::uint32_t kStereo16 = (2u << 16) | 16u;

// Leaves every frame as it is and records what it was asked to make and to process.
struct PassThrough : NoiseSuppressor {
  // The vector is borrowed and must outlive the suppressor; null switches the counting off.
  explicit PassThrough(std::vector<std::size_t>* frames) : frames_(frames) {}
  bool ProcessFrame(std::int16_t*) override {
    // Only the number of entries matters, one for each call; the value 1 says nothing.
    if (frames_)
      frames_->push_back(1);
    return true;
  }
  std::vector<std::size_t>* frames_;
};

// For audio, width carries the sample rate and height the packed channels and bits.
DataBufferRef Pcm(const std::vector<std::int16_t>& samples, std::uint32_t timestamp) {
  auto buffer = MakeRef<DataBuffer>(samples.data(), samples.size() * 2);
  buffer->type = DataType_Audio;
  buffer->timestamp = timestamp;
  buffer->width = kRate;
  buffer->height = kStereo16;
  return buffer;
}

std::vector<std::int16_t> Samples(const DataBufferRef& buffer) {
  std::vector<std::int16_t> samples(buffer->length / 2);
  std::memcpy(samples.data(), buffer->data(), samples.size() * 2);
  return samples;
}

// Holds a started filter with a Collector behind it, and a record of each suppressor it asked for.
class AudioEditFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory writes into the fixture through this, so the filter must not be used once the
    // fixture is gone.
    filter_ = std::make_unique<AudioEditFilter>([this](int rate, int channels, int policy) {
      made_.push_back({rate, channels, policy});
      return std::make_unique<PassThrough>(&frames_);
    });
    ASSERT_EQ(filter_->Init(32000, 3), 0);
    filter_->AddObserver(kAacStageName, &out_);
    filter_->Start();
  }
  // Runs even after a failed ASSERT in the test, so the filter is stopped while its observer still
  // exists.
  void TearDown() override { filter_->Stop(); }

  struct Made {
    int rate, channels, policy;
  };
  std::vector<Made> made_;
  std::vector<std::size_t> frames_;
  Collector out_;
  // Declared last and so destroyed first, before the vectors and the Collector it points into.
  std::unique_ptr<AudioEditFilter> filter_;
};

TEST_F(AudioEditFilterTest, NineBuffersWaitAndTheTenthMakesOneBatchOfTenChunks) {
  // Stamps 100 ms apart: a batch made of the first nine alone would show in the stamps.
  for (std::uint32_t i = 0; i < 9; ++i)
    filter_->OnNewSource("audioedit", Pcm(std::vector<std::int16_t>(2048, 1), 1000 + 100 * i));
  filter_->OnNewSource("audioedit", Pcm(std::vector<std::int16_t>(2048, 1), 1900));
  std::vector<DataBufferRef> chunks = out_.WaitFor(10);
  ASSERT_EQ(chunks.size(), 10u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i]->length, 4096u);
    // 4096 bytes at 128 bytes per ms last 32 ms. Times count on from the first buffer of the
    // batch: the second chunk says 1032, not the 1100 of the second input.
    EXPECT_EQ(chunks[i]->timestamp, 1000u + 32 * i);
    EXPECT_EQ(chunks[i]->width, kRate);
    EXPECT_EQ(chunks[i]->height, kStereo16);
    EXPECT_EQ(chunks[i]->type, DataType_Audio);
  }
  // 40960 bytes are 32 stereo frames of 10 ms, each seen once by the suppressor.
  EXPECT_EQ(frames_.size(), 32u);
  // Looks at the last suppressor made, so the test holds however many the filter asked for.
  ASSERT_FALSE(made_.empty());
  EXPECT_EQ(made_.back().rate, 32000);
  EXPECT_EQ(made_.back().channels, 2);
  EXPECT_EQ(made_.back().policy, 3);
}

TEST_F(AudioEditFilterTest, NineteenBuffersMakeOneBatchAndTheTwentiethTheNext) {
  for (std::uint32_t i = 0; i < 20; ++i)
    filter_->OnNewSource("audioedit", Pcm(std::vector<std::int16_t>(2048, 1), 5000 + 100 * i));
  std::vector<DataBufferRef> chunks = out_.WaitFor(20);
  ASSERT_EQ(chunks.size(), 20u);
  EXPECT_EQ(chunks[0]->timestamp, 5000u);
  // The second batch takes its time from the eleventh buffer, 5000 + 10 * 100, and not from where
  // the first batch's chunks ended.
  EXPECT_EQ(chunks[10]->timestamp, 6000u);
  EXPECT_EQ(chunks[19]->timestamp, 6000u + 9 * 32);
}

struct GainCase {
  std::int16_t in;
  std::int16_t out;
};

class AudioEditGainTest : public AudioEditFilterTest,
                          public testing::WithParamInterface<GainCase> {};

// 1000 becomes 6000, while 10000 would become 60000 and stops at 32767 instead of wrapping round
// to a negative sample.
TEST_P(AudioEditGainTest, RaisesSixTimesAndClamps) {
  for (std::uint32_t i = 0; i < 10; ++i)
    filter_->OnNewSource("audioedit", Pcm(std::vector<std::int16_t>(2048, GetParam().in), i));
  std::vector<DataBufferRef> chunks = out_.WaitFor(10);
  ASSERT_EQ(chunks.size(), 10u);
  for (const DataBufferRef& chunk : chunks)
    for (std::int16_t sample : Samples(chunk))
      ASSERT_EQ(sample, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Samples,
                         AudioEditGainTest,
                         testing::Values(GainCase{32767, 32767},
                                         GainCase{10000, 32767},
                                         GainCase{1000, 6000},
                                         GainCase{-1000, -6000},
                                         GainCase{-10000, -32768},
                                         GainCase{-32768, -32768},
                                         GainCase{0, 0}));

TEST_F(AudioEditFilterTest, KeepsTheRemainderForTheNextBatchAndMovesItsTimeBackAtTheStereoRate) {
  // 10 x 4000 bytes: 31 frames of 1280 bytes are worked, 320 bytes (2.5 ms of stereo)
  // wait and lead the next batch.
  std::vector<std::int16_t> stream;
  for (std::uint32_t batch = 0; batch < 2; ++batch)
    for (std::uint32_t i = 0; i < 10; ++i) {
      // A ramp from 0 to 4999 that runs on across buffers, so a lost or swapped piece shows. Its
      // top times six is 29994, below the clamp, so no two steps of it come out alike.
      std::vector<std::int16_t> samples(2000);
      for (auto& sample : samples)
        sample = static_cast<std::int16_t>(stream.size() % 5000), stream.push_back(sample);
      filter_->OnNewSource("audioedit", Pcm(samples, 10000 * (batch + 1) + 125 * i));
    }
  std::vector<DataBufferRef> chunks = out_.WaitFor(20);
  ASSERT_EQ(chunks.size(), 20u);
  // First batch: 39680 bytes = 9 chunks of 4096 and one of 2816, from t = 10000.
  EXPECT_EQ(chunks[0]->timestamp, 10000u);
  // 39680 - 9 * 4096 = 2816.
  EXPECT_EQ(chunks[9]->length, 2816u);
  EXPECT_EQ(chunks[9]->timestamp, 10000u + 9 * 32);
  // Second batch: 320 carried + 40000 = 40320 → 31 frames again, 640 left; its time
  // starts 320 / 128 = 2 ms before its first buffer.
  EXPECT_EQ(chunks[10]->timestamp, 20000u - 2);
  // Nothing lost or reordered: the output is the input raised six times.
  std::vector<std::int16_t> out;
  for (const DataBufferRef& chunk : chunks) {
    std::vector<std::int16_t> samples = Samples(chunk);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  // Each batch gives 31 frames of 640 samples, 39680 in all. The stream holds 40000, and the last
  // 320 samples still wait in the filter, so the loop below runs over the output's length.
  ASSERT_EQ(out.size(), 2u * 31 * 640);
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], std::clamp(stream[i] * 6, -32768, 32767)) << "sample " << i;
}

TEST_F(AudioEditFilterTest, ASmallResultIsOneBuffer) {
  // 10 x 384 bytes = 3840 bytes, three stereo frames.
  for (std::uint32_t i = 0; i < 10; ++i)
    filter_->OnNewSource("audioedit", Pcm(std::vector<std::int16_t>(192, 2), 700 + i));
  std::vector<DataBufferRef> chunks = out_.WaitFor(1);
  ASSERT_EQ(chunks.size(), 1u);
  // Below the 4096 bytes of a full chunk, and a whole number of frames, so nothing is carried
  // over.
  EXPECT_EQ(chunks[0]->length, 3840u);
  EXPECT_EQ(chunks[0]->timestamp, 700u);
}

// Here from counts stereo frames, not samples, hence the doubling. With no samples behind it the
// answer is 0.
double ChannelRms(const std::vector<std::int16_t>& samples, int channel, std::size_t from) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from * 2 + channel; i < samples.size(); i += 2, ++n)
    sum += static_cast<double>(samples[i]) * samples[i];
  return n ? std::sqrt(sum / n) : 0;
}

// The real WebRTC suppressor: a steady hiss on the left, silence on the right.
TEST(AudioEditFilterWebRtcTest, SuppressesSteadyNoiseWithoutMixingTheChannels) {
  AudioEditFilter filter;
  ASSERT_EQ(filter.Init(32000, 3), 0);
  Collector out;
  filter.AddObserver(kAacStageName, &out);
  filter.Start();
  // A fixed seed gives the same random sequence on every run.
  std::mt19937 random(7);
  std::normal_distribution<double> hiss(0.0, 300.0);
  const std::size_t buffers = 60;  // about 1.9 s
  for (std::uint32_t i = 0; i < buffers; ++i) {
    std::vector<std::int16_t> samples(2048);
    for (std::size_t s = 0; s < samples.size(); s += 2) {
      // Cut at 5000 because six times that, 30000, still fits 16 bits: the gain then never clips,
      // and the level can be compared with 300 * 6.
      samples[s] = static_cast<std::int16_t>(std::clamp(hiss(random), -5000.0, 5000.0));
      samples[s + 1] = 0;
    }
    filter.OnNewSource("audioedit", Pcm(samples, 32 * i));
  }
  std::vector<DataBufferRef> chunks = out.WaitFor(buffers);
  filter.Stop();
  // 60 buffers are six full batches of 40960 bytes, each a whole number of 10 ms frames, so as
  // many chunks come out as buffers went in.
  ASSERT_EQ(chunks.size(), buffers);
  std::vector<std::int16_t> all;
  for (const DataBufferRef& chunk : chunks) {
    std::vector<std::int16_t> samples = Samples(chunk);
    all.insert(all.end(), samples.begin(), samples.end());
  }
  // After the suppressor's first second, the hiss (raised six times to ~1800 RMS) is at
  // least 10 dB lower; the silent channel stays silent.
  const std::size_t settled = 32000;
  double left = ChannelRms(all, 0, settled);
  double right = ChannelRms(all, 1, settled);
  // 10 dB below 1800 is an RMS of about 569.
  EXPECT_LT(20 * std::log10(left / (300.0 * 6)), -10.0) << "left RMS " << left;
  EXPECT_LT(right, 20.0);
}

}  // namespace
