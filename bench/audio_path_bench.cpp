// audio_path_bench: CPU seconds spent per second of audio on the microphone's path.
//   1. processing: 10-buffer batches, gain, WebRTC noise suppression and AAC encoding,
//      fed as fast as they go with 60 s of speech-like sound (no capture);
//   2. live: the same stages behind the microphone graph on the test microphone
//      (VELTRANO_FAKE_DEVICES=1 is set here), for 10 s of real time; this includes
//      GStreamer generating the test tone, so it overstates the capture's share.
// Prints both figures; run it by hand on an otherwise quiet machine.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "media/audio/audio_edit_filter.h"
#include "media/capture/microphone_graph.h"
#include "media/codec/aac_stage.h"
#include "platform/gst/capture_devices.h"

namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Counts what reaches the publisher's place in the chain.
class FrameCounter : public ISourceObserver {
 public:
  void OnNewSource(const std::string&, DataBufferRef) override {
    std::lock_guard guard(lock_);
    ++frames_;
    changed_.notify_all();
  }
  void WaitFor(std::size_t frames) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(60), [&] { return frames_ >= frames; });
  }
  std::size_t frames() {
    std::lock_guard guard(lock_);
    return frames_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t frames_ = 0;
};

// Syllable-like bursts of a vowel-ish tone over a steady hiss, 32 kHz stereo.
DataBufferRef SpeechLikeBlock(std::size_t index, std::mt19937& random) {
  std::normal_distribution<double> hiss(0.0, 200.0);
  std::vector<std::int16_t> samples(2048);
  for (std::size_t i = 0; i < 1024; ++i) {
    double t = static_cast<double>(index * 1024 + i) / 32000.0;
    double syllable = std::max(0.0, std::sin(2 * M_PI * 4.0 * t));
    double voice =
        3000 * syllable * (std::sin(2 * M_PI * 180 * t) + 0.5 * std::sin(2 * M_PI * 720 * t));
    auto value = static_cast<std::int16_t>(std::clamp(voice + hiss(random), -32768.0, 32767.0));
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
  }
  auto buffer = MakeRef<DataBuffer>(samples.data(), samples.size() * 2);
  buffer->type = DataType_Audio;
  buffer->timestamp = static_cast<std::uint32_t>(index * 32);
  buffer->width = 32000;
  buffer->height = PackAudioFormat(16, 2);
  return buffer;
}

double ProcessingFigure(double audioSeconds) {
  const std::size_t blocks = static_cast<std::size_t>(audioSeconds * 32000 / 1024) / 10 * 10;
  std::mt19937 random(3);
  std::vector<DataBufferRef> input;
  for (std::size_t i = 0; i < blocks; ++i)
    input.push_back(SpeechLikeBlock(i, random));

  AudioEditFilter edit;
  edit.Init(32000, 3);
  AacStage aac;
  aac.SetConfig(AudioSettings{});
  FrameCounter sent;
  edit.AddObserver(kAacStageName, &aac);
  aac.AddObserver("rtmp", &sent);
  aac.Start();
  edit.Start();
  const double before = ProcessCpuSeconds();
  for (DataBufferRef& block : input)
    edit.OnNewSource("audioedit", std::move(block));
  sent.WaitFor(blocks - 2);  // the encoder holds back its delay
  const double spent = ProcessCpuSeconds() - before;
  edit.Stop();
  aac.Stop();
  return spent / (static_cast<double>(blocks) * 1024 / 32000);
}

double LiveFigure(int seconds, std::size_t& framesOut) {
  AudioSettings settings;
  settings.deviceId = platform::kFakeMicrophoneId;
  MicrophoneGraph microphone;
  if (microphone.Init(settings) != 0)
    return -1;
  AudioEditFilter edit;
  edit.Init(32000, 3);
  AacStage aac;
  aac.SetConfig(settings);
  FrameCounter sent;
  microphone.AddObserver("audioedit", &edit);
  edit.AddObserver(kAacStageName, &aac);
  aac.AddObserver("rtmp", &sent);
  aac.Start();
  edit.Start();
  const double before = ProcessCpuSeconds();
  microphone.Start();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  microphone.Stop();
  const double spent = ProcessCpuSeconds() - before;
  edit.Stop();
  aac.Stop();
  framesOut = sent.frames();
  return spent / seconds;
}

}  // namespace

int main() {
  setenv("VELTRANO_FAKE_DEVICES", "1", 1);
  const double processing = ProcessingFigure(60);
  std::printf("processing (batches, gain, noise suppression, AAC): %.4f CPU s per s of audio\n",
              processing);
  std::size_t frames = 0;
  const double live = LiveFigure(10, frames);
  std::printf(
      "live (test microphone capture + processing + AAC): %.4f CPU s per s of audio "
      "(%zu AAC frames in 10 s)\n",
      live, frames);
  return 0;
}
