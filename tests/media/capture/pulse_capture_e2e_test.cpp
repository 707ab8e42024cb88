// The microphone graph on a real PulseAudio daemon: speech made by espeak-ng, with a
// steady hiss mixed in, is played into a null sink whose monitor (remapped) is the
// microphone; what the graph captures, and what the audio processing makes of it, is
// compared with what was played.
#include <dirent.h>
#include <gtest/gtest.h>

#include "audio_analysis.h"
#include "collector.h"
#include "media/audio/audio_edit_filter.h"
#include "media/capture/microphone_graph.h"
#include "media/codec/aac_stage.h"
#include "speech_input.h"
#include "support/pulse_server.h"

namespace {

using namespace std::chrono_literals;

constexpr char kSpeech[] =
    "Good morning everyone. Today we look at fractions, and how to add them. "
    "Please open your books at page twelve.";

// Open descriptors of this process.
int OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder)
    return -1;
  int count = 0;
  while (readdir(folder))
    ++count;
  closedir(folder);
  return count;
}

class PulseCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    pulse_ = PulseServer::Start();
    ASSERT_TRUE(pulse_) << "cannot start pulseaudio";
    pulse_->UseInThisProcess();
  }

  std::string MakeInput(double leadSeconds, double hissRms, PcmSound& clean) {
    return MakeSpeechWithHiss(folder_, kSpeech, leadSeconds, hissRms, clean);
  }

  static PcmSound Joined(const std::vector<DataBufferRef>& buffers) {
    PcmSound sound{32000, 2, {}};
    for (const DataBufferRef& buffer : buffers) {
      std::size_t at = sound.samples.size();
      sound.samples.resize(at + buffer->length / 2);
      std::memcpy(sound.samples.data() + at, buffer->data(), buffer->length / 2 * 2);
    }
    return sound;
  }

  TempDir folder_;
  std::unique_ptr<PulseServer> pulse_;
};

TEST_F(PulseCaptureTest, TheMicrophoneIsListedAndItsMonitorSourceIsNot) {
  DeviceMap microphones, speakers;
  EnumerateDevices(DeviceCategory::kAudioInput, microphones);
  EnumerateDevices(DeviceCategory::kAudioRenderer, speakers);
  ASSERT_EQ(microphones.count(pulse_->MicrophoneId()), 1u);
  EXPECT_EQ(microphones[pulse_->MicrophoneId()], "VeltranoTestMicrophone");
  for (const auto& [id, name] : microphones)
    EXPECT_EQ(id.find(".monitor"), std::string::npos) << id;
  EXPECT_EQ(speakers.count(std::string("pulsesink:") + PulseServer::kSinkName), 1u);
}

TEST_F(PulseCaptureTest, SpeechArrivesIn4096ByteBlocksAndTheHissIsSuppressed) {
  PcmSound clean;
  const std::string input = MakeInput(1.5, 250, clean);

  AudioSettings settings;
  settings.deviceId = pulse_->MicrophoneId();
  MicrophoneGraph microphone;
  ASSERT_EQ(microphone.Init(settings), 0);
  AudioEditFilter processed;
  ASSERT_EQ(processed.Init(32000, 3), 0);
  // The same stage without a suppressor: the gain alone.
  AudioEditFilter gainOnly([](int, int, int) { return std::unique_ptr<NoiseSuppressor>(); });
  Collector raw, suppressed, raised;
  microphone.AddObserver("audioedit", &processed);
  microphone.AddObserver("gainonly", &gainOnly);
  microphone.AddObserver("raw", &raw);
  processed.AddObserver(kAacStageName, &suppressed);
  gainOnly.AddObserver(kAacStageName, &raised);
  processed.Start();
  gainOnly.Start();
  microphone.Start();
  ASSERT_TRUE(microphone.IsCapturing());

  auto player = pulse_->Play(input);
  ASSERT_TRUE(player);
  ASSERT_EQ(player->WaitFor(60s), 0) << ReadFile(folder_.Sub("paplay.log"));
  // A little more than one batch after the end of the sound.
  raw.WaitFor(raw.size() + 15);
  microphone.Stop();
  processed.Stop();
  gainOnly.Stop();

  std::vector<DataBufferRef> blocks = raw.WaitFor(0);
  const double seconds = static_cast<double>(clean.samples.size()) / clean.rate;
  ASSERT_GT(blocks.size(), static_cast<std::size_t>(seconds * 32000 / 1024));
  for (const DataBufferRef& block : blocks)
    ASSERT_EQ(block->length, 4096u);
  for (std::size_t i = 1; i < blocks.size(); ++i)
    EXPECT_GE(blocks[i]->timestamp, blocks[i - 1]->timestamp);

  std::vector<double> speech = PowerEnvelope(clean.samples, clean.rate);
  std::vector<double> rawPower = PowerEnvelope(Joined(blocks).Channel(0), 32000);
  std::vector<double> outPower = PowerEnvelope(Joined(suppressed.WaitFor(0)).Channel(0), 32000);
  std::vector<double> gainPower = PowerEnvelope(Joined(raised.WaitFor(0)).Channel(0), 32000);

  Alignment rawAligned = Align(speech, rawPower);
  EXPECT_GE(rawAligned.correlation, 0.7) << "the captured sound follows the speech";
  Alignment outAligned = Align(speech, outPower);
  EXPECT_GE(outAligned.correlation, 0.7) << "the processed sound follows the speech";
  Alignment gainAligned = Align(speech, gainPower);

  const std::size_t settle = 50;  // 1 s of the 1.5 s lead-in
  double withSuppression = SpeechToNoiseDb(speech, outPower, outAligned.offset, settle);
  double gainAlone = SpeechToNoiseDb(speech, gainPower, gainAligned.offset, settle);
  EXPECT_GE(withSuppression - gainAlone, 10.0)
      << "speech/noise " << withSuppression << " dB suppressed, " << gainAlone << " dB gain only";
  RecordProperty("snr_suppressed_db", std::to_string(withSuppression));
  RecordProperty("snr_gain_only_db", std::to_string(gainAlone));
}

// A closed microphone leaves nothing open: a capture chain kept alive after its graph
// is gone holds descriptors (its message bus's wake-up sockets among them), and a
// teacher who switches microphones often would run out of them.
TEST_F(PulseCaptureTest, AClosedMicrophoneKeepsNothingOpen) {
  AudioSettings settings;
  settings.deviceId = pulse_->MicrophoneId();
  auto openAndClose = [&] {
    Collector raw;
    MicrophoneGraph microphone;
    ASSERT_EQ(microphone.Init(settings), 0);
    microphone.AddObserver("raw", &raw);
    microphone.Start();
    ASSERT_GE(raw.WaitFor(2).size(), 2u);
    microphone.Stop();
  };
  // The first one also loads what the process keeps for good (plugins, the device list).
  openAndClose();
  const int before = OpenDescriptors();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 4; ++i)
    openAndClose();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PulseCaptureTest, AMicrophoneThatDisappearsEndsTheDeliveryQuietly) {
  AudioSettings settings;
  settings.deviceId = pulse_->MicrophoneId();
  MicrophoneGraph microphone;
  ASSERT_EQ(microphone.Init(settings), 0);
  Collector raw;
  microphone.AddObserver("raw", &raw);
  microphone.Start();
  ASSERT_GE(raw.WaitFor(3).size(), 3u);

  // The sound server goes away with every device of it.
  pulse_->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !microphone.IsCapturing(); }, 10s));
  EXPECT_EQ(microphone.state(), StageControl::kRunning);
  std::size_t delivered = raw.size();
  for (std::size_t i = 0; i < delivered; ++i)
    ASSERT_EQ(raw.WaitFor(0)[i]->length, 4096u) << "no short block at the end";
  microphone.Stop();
  EXPECT_EQ(microphone.state(), StageControl::kStopped);
  // Starting again without the device fails quietly too.
  microphone.Start();
  EXPECT_TRUE(WaitUntil([&] { return !microphone.IsCapturing(); }, 10s));
  microphone.Stop();
}

}  // namespace
