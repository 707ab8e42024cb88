// The PulseAudio layer and the test sound against a private PulseAudio daemon: volumes
// read and set as the server keeps them, the test sound reaching the output, stopping
// quickly, and files that are short, empty or missing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "devicetest/check_play_sound.h"
#include "platform/pulse/pulse_volumes.h"
#include "support/child_process.h"
#include "support/pulse_server.h"

namespace {

using namespace std::chrono_literals;

class PulseLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pulse_ = PulseServer::Start();
    ASSERT_TRUE(pulse_);
    pulse_->UseInThisProcess();
  }

  // The server's own answer, from pactl: the first percentage it prints.
  int ServerPercent(const std::string& what, const std::string& name) {
    std::string out = dir_.Sub("pactl.out");
    auto tool =
        ChildProcess::Start({"pactl", "get-" + what + "-volume", name}, pulse_->Environment(), out);
    if (!tool || tool->WaitFor(10s) != 0)
      return -1;
    std::string text = ReadFile(out);
    auto percent = text.find('%');
    if (percent == std::string::npos)
      return -1;
    auto start = text.find_last_of(" /", percent - 1);
    return std::atoi(text.c_str() + start + 1);
  }

  std::string WriteFile(const std::string& name, std::size_t bytes) {
    std::string path = dir_.Sub(name);
    std::ofstream file(path, std::ios::binary);
    for (std::size_t i = 0; i < bytes; ++i)
      file.put(static_cast<char>(i * 7));
    return path;
  }

  std::unique_ptr<PulseServer> pulse_;
  TempDir dir_;
};

TEST_F(PulseLayerTest, VolumesAreThoseOfTheServer) {
  platform::PulseVolumes volumes;
  ASSERT_TRUE(volumes.Connected());
  ASSERT_EQ(pulse_->Pactl({"set-source-volume", PulseServer::kSourceName, "40%"}), 0);
  ASSERT_EQ(pulse_->Pactl({"set-sink-volume", PulseServer::kSinkName, "70%"}), 0);
  EXPECT_EQ(volumes.SourceVolume(PulseServer::kSourceName), 40);
  EXPECT_EQ(volumes.DefaultSinkVolume(), 70);

  EXPECT_TRUE(volumes.SetSourceVolume(PulseServer::kSourceName, 96));
  EXPECT_TRUE(volumes.SetDefaultSinkVolume(25));
  EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 96);
  EXPECT_EQ(ServerPercent("sink", PulseServer::kSinkName), 25);
  // Setting one never moves the other.
  EXPECT_EQ(volumes.SourceVolume(PulseServer::kSourceName), 96);

  // Louder than normal reads as full; out-of-range percents are clamped.
  ASSERT_EQ(pulse_->Pactl({"set-sink-volume", PulseServer::kSinkName, "130%"}), 0);
  EXPECT_EQ(volumes.DefaultSinkVolume(), 100);
  EXPECT_TRUE(volumes.SetSourceVolume(PulseServer::kSourceName, 150));
  EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 100);

  EXPECT_EQ(volumes.SourceVolume("no_such_source"), -1);
  EXPECT_FALSE(volumes.SetSourceVolume("no_such_source", 50));
  EXPECT_EQ(volumes.SourceVolume(""), -1);
}

TEST_F(PulseLayerTest, DeviceIdsNameTheirSource) {
  EXPECT_EQ(platform::PulseVolumes::SourceNameOfDevice(pulse_->MicrophoneId()),
            PulseServer::kSourceName);
  EXPECT_EQ(platform::PulseVolumes::SourceNameOfDevice("test:microphone"), "");
  EXPECT_EQ(platform::PulseVolumes::SourceNameOfDevice("pulsesrc:"), "");
  EXPECT_EQ(platform::PulseVolumes::SourceNameOfDevice("v4l2src:/dev/video0"), "");
}

TEST_F(PulseLayerTest, AServerThatIsGoneAnswersAtOnce) {
  pulse_->Stop();
  platform::PulseVolumes volumes;
  EXPECT_FALSE(volumes.Connected());
  EXPECT_EQ(volumes.DefaultSinkVolume(), -1);
  EXPECT_FALSE(volumes.SetDefaultSinkVolume(10));
  // The player's thread ends by itself; Stop still returns.
  CheckPlaySound player;
  player.SetFile(WriteFile("sound.pcm", 100000));
  player.Start();
  auto begin = std::chrono::steady_clock::now();
  player.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_EQ(player.BytesPlayed(), 0u);
}

TEST_F(PulseLayerTest, StopReturnsWithinAFewHundredMilliseconds) {
  CheckPlaySound player;
  ASSERT_TRUE(player.SetFile(VT_VOICE_FILE));
  player.Start();
  EXPECT_EQ(player.GetState(), CheckPlaySound::kPlaying);
  EXPECT_FALSE(player.SetFile("/elsewhere"));  // only while idle
  player.Start();                              // playing already: nothing
  // Half a second of sound handed over and more waiting: the thread is in its loop,
  // blocked on the server's short queue.
  ASSERT_TRUE(
      WaitUntil([&] { return player.BytesPlayed() >= 5 * CheckPlaySound::kPieceBytes; }, 10s));
  auto begin = std::chrono::steady_clock::now();
  player.Stop();
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_EQ(player.GetState(), CheckPlaySound::kIdle);
  EXPECT_FALSE(player.IsRunning());
}

TEST_F(PulseLayerTest, AFileShorterThanAPiecePlaysOnAndAnEmptyOrMissingOneEndsQuietly) {
  CheckPlaySound shortSound;
  std::string tiny = WriteFile("tiny.pcm", 1000);
  ASSERT_TRUE(shortSound.SetFile(tiny));
  shortSound.Start();
  // Real time: a second's worth is 176400 bytes, far more than the file holds.
  EXPECT_TRUE(WaitUntil([&] { return shortSound.BytesPlayed() >= 176400u; }, 10s));
  EXPECT_TRUE(shortSound.IsRunning());
  shortSound.Stop();

  for (const char* name : {"empty.pcm", "missing.pcm"}) {
    SCOPED_TRACE(name);
    CheckPlaySound player;
    std::string path = std::string(name) == "empty.pcm" ? WriteFile(name, 0) : dir_.Sub(name);
    ASSERT_TRUE(player.SetFile(path));
    player.Start();
    player.Join();  // the thread ends by itself
    EXPECT_EQ(player.BytesPlayed(), 0u);
    EXPECT_EQ(player.GetState(), CheckPlaySound::kPlaying);  // until the page stops it
    player.Stop();
    EXPECT_EQ(player.GetState(), CheckPlaySound::kIdle);
  }
}

}  // namespace
