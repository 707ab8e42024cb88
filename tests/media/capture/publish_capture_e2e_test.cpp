// veltrano-publish with the test camera and a PulseAudio microphone, to the local
// nginx-rtmp server, under Xvfb: the recording is checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "audio_analysis.h"
#include "speech_input.h"
#include "support/pulse_server.h"
#include "support/rtmp_server.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

constexpr char kSpeech[] =
    "Welcome to the lesson. We start with the homework from Monday, "
    "then we read the story on page forty together.";

std::string PublishBinary() {
  const char* path = std::getenv("VELTRANO_PUBLISH");
  return path ? path : "veltrano-publish";
}

// Runs a tool to the end, its output into `file`; its exit code.
int RunTool(const std::vector<std::string>& argv,
            const std::string& file,
            std::vector<std::string> env = {}) {
  auto child = ChildProcess::Start(argv, std::move(env), file);
  if (!child)
    return -1;
  std::optional<int> code = child->WaitFor(120s);
  return code ? *code : -1;
}

std::vector<double> PacketTimes(const std::string& recording,
                                const char* stream,
                                const TempDir& dir) {
  const std::string out = dir.Sub(std::string("pts-") + stream + ".txt");
  RunTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
           "-of", "csv=p=0", recording},
          out);
  std::vector<double> times;
  std::istringstream lines(ReadFile(out));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty())
      times.push_back(std::stod(line));
  return times;
}

// One decoded picture (RGB, 640 x 360) at `seconds`.
std::vector<std::uint8_t> FrameAt(const std::string& recording,
                                  double seconds,
                                  const TempDir& dir) {
  const std::string out = dir.Sub("frame.rgb");
  RunTool({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", recording,
           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", out},
          dir.Sub("ffmpeg-frame.log"));
  std::string bytes = ReadFile(out);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Share of clearly coloured pixels (the test camera's bars; the Xvfb desktop is grey)
// in a rectangle of a 640-wide RGB picture.
double ColouredShare(const std::vector<std::uint8_t>& rgb, int x0, int y0, int w, int h) {
  int coloured = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 640 + x) * 3];
      int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      coloured += high - low > 60;
    }
  return static_cast<double>(coloured) / (w * h);
}

class PublishCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = XvfbServer::Start(1280, 720);
    ASSERT_TRUE(xvfb_);
    rtmp_ = RtmpServer::Start();
    ASSERT_TRUE(rtmp_);
    pulse_ = PulseServer::Start();
    ASSERT_TRUE(pulse_);
  }

  std::vector<std::string> Env() const {
    std::vector<std::string> env = pulse_->Environment();
    env.push_back(xvfb_->displayEnv());
    env.push_back("VELTRANO_FAKE_DEVICES=1");
    env.push_back("XDG_CONFIG_HOME=" + dir_.Sub("config"));
    env.push_back("XDG_CACHE_HOME=" + dir_.Sub("cache"));
    return env;
  }

  std::unique_ptr<ChildProcess> StartPublisher(const std::string& stream,
                                               const std::string& mode,
                                               int corner,
                                               int seconds) {
    return ChildProcess::Start(
        {PublishBinary(), "--url", rtmp_->StreamUrl(stream), "--seconds", std::to_string(seconds),
         "--mode", mode, "--camera", "test:camera", "--mic", pulse_->MicrophoneId(), "--corner",
         std::to_string(corner)},
        Env(), dir_.Sub("publish-" + stream + ".log"));
  }

  // Publishes for `seconds`; the publisher's exit code.
  int Publish(const std::string& stream, const std::string& mode, int corner, int seconds) {
    auto publisher = StartPublisher(stream, mode, corner, seconds);
    std::optional<int> code =
        publisher ? publisher->WaitFor(std::chrono::seconds(seconds + 30)) : std::nullopt;
    return code ? *code : -1;
  }

  // Publishes while `sound` plays through the test microphone: the player starts once
  // the server records and, when it has played the sound through, Ctrl+C ends the
  // stream, however long the machine took to start either.
  int PublishWhilePlaying(const std::string& stream,
                          const std::string& mode,
                          int corner,
                          const std::string& sound) {
    auto publisher = StartPublisher(stream, mode, corner, 120);
    if (!publisher)
      return -1;
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(rtmp_->RecordingPath(stream)).empty(); }, 10s))
        << rtmp_->Logs();
    std::unique_ptr<ChildProcess> player = pulse_->Play(sound);
    EXPECT_TRUE(player && player->WaitFor(60s) == 0);
    publisher->Kill(SIGINT);
    std::optional<int> code = publisher->WaitFor(30s);
    return code ? *code : -1;
  }

  TempDir dir_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<PulseServer> pulse_;
};

TEST_F(PublishCaptureTest, ListsTheTestCameraAndThePulseMicrophone) {
  const std::string out = dir_.Sub("devices.txt");
  ASSERT_EQ(RunTool({PublishBinary(), "--list-devices"}, out, Env()), 0);
  std::string devices = ReadFile(out);
  EXPECT_NE(devices.find("camera\ttest:camera\tTest Camera\n"), std::string::npos) << devices;
  EXPECT_NE(devices.find("microphone\t" + pulse_->MicrophoneId() + "\tVeltranoTestMicrophone\n"),
            std::string::npos)
      << devices;
  EXPECT_NE(devices.find("speaker\tpulsesink:vt_speaker\t"), std::string::npos) << devices;
}

TEST_F(PublishCaptureTest, CameraAndMicrophoneGoOutBesideTheDesktop) {
  PcmSound clean;
  const std::string sound = MakeSpeechWithHiss(dir_, kSpeech, 1.5, 250, clean);
  ASSERT_EQ(PublishWhilePlaying("room", "desktop", 2, sound), 0)
      << ReadFile(dir_.Sub("publish-room.log"));
  const std::string recording = rtmp_->RecordingPath("room");

  const std::string streams = dir_.Sub("streams.txt");
  ASSERT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries",
                     "stream=codec_name,profile,sample_rate,channels,width,height", "-of",
                     "default=nw=1", recording},
                    streams),
            0);
  std::string described = ReadFile(streams);
  EXPECT_NE(described.find("codec_name=h264"), std::string::npos) << described;
  EXPECT_NE(described.find("codec_name=aac"), std::string::npos) << described;
  EXPECT_NE(described.find("profile=LC"), std::string::npos) << described;
  EXPECT_NE(described.find("sample_rate=32000"), std::string::npos) << described;
  EXPECT_NE(described.find("channels=2"), std::string::npos) << described;

  // Both time lines rise and begin together.
  std::vector<double> audio = PacketTimes(recording, "a", dir_);
  std::vector<double> video = PacketTimes(recording, "v", dir_);
  ASSERT_GT(audio.size(), 200u);  // ~31 frames a second for ~9 s
  ASSERT_GT(video.size(), 100u);
  for (std::size_t i = 1; i < audio.size(); ++i)
    ASSERT_GT(audio[i], audio[i - 1]) << "audio packet " << i;
  for (std::size_t i = 1; i < video.size(); ++i)
    ASSERT_GE(video[i], video[i - 1]) << "video packet " << i;
  // Both tracks are stamped from the one media clock when captured, so they stay in step
  // however late either begins. How far apart they begin is how fast each side starts:
  // the microphone's first block comes once the sound server streams, the first
  // picture once the H.264 stage has opened its encoder (the microphone is started
  // first). That is a matter of the machine's speed, so the bound stretches with it.
  const double startBound = static_cast<double>(Scaled(300ms).count()) / 1000.0;
  EXPECT_LE(std::abs(audio.front() - video.front()), startBound)
      << "first audio " << audio.front() << " s, first video " << video.front() << " s";

  // The decoded sound carries the speech, and the hiss is well below it.
  const std::string decoded = dir_.Sub("decoded.wav");
  ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-i", recording, "-vn", "-ac", "2", "-ar",
                     "32000", "-c:a", "pcm_s16le", decoded},
                    dir_.Sub("ffmpeg-audio.log")),
            0);
  PcmSound out = ReadWav(decoded);
  ASSERT_EQ(out.rate, 32000);
  std::vector<double> speech = PowerEnvelope(clean.samples, clean.rate);
  std::vector<double> published = PowerEnvelope(out.Channel(0), out.rate);
  Alignment aligned = Align(speech, published);
  EXPECT_GE(aligned.correlation, 0.7)
      << "best at window " << aligned.offset << " of " << published.size() << " (20 ms each) for "
      << speech.size() << " of speech";
  // The same input through the gain alone (x 6, clamped).
  PcmSound raised = ReadWav(sound);
  for (std::int16_t& s : raised.samples)
    s = static_cast<std::int16_t>(std::clamp(s * 6, -32768, 32767));
  std::vector<double> gainOnly = PowerEnvelope(raised.samples, raised.rate);
  const std::size_t settle = 50;
  double publishedSnr = SpeechToNoiseDb(speech, published, aligned.offset, settle);
  double gainSnr = SpeechToNoiseDb(speech, gainOnly, 0, settle);
  EXPECT_GE(publishedSnr - gainSnr, 10.0)
      << "speech/noise published " << publishedSnr << " dB, gain alone " << gainSnr << " dB";

  // The camera sits in the 160 x 90 box of the top-right corner, over the desktop.
  std::vector<std::uint8_t> frame = FrameAt(recording, 5.0, dir_);
  ASSERT_EQ(frame.size(), 640u * 360 * 3);
  EXPECT_GT(ColouredShare(frame, 484, 4, 152, 82), 0.4);
  EXPECT_LT(ColouredShare(frame, 0, 0, 470, 360), 0.02);
  EXPECT_LT(ColouredShare(frame, 0, 100, 640, 260), 0.02);
}

TEST_F(PublishCaptureTest, CameraModeShowsTheCameraFullFrame) {
  ASSERT_EQ(Publish("cam", "camera", 3, 4), 0) << ReadFile(dir_.Sub("publish-cam.log"));
  std::vector<std::uint8_t> frame = FrameAt(rtmp_->RecordingPath("cam"), 2.0, dir_);
  ASSERT_EQ(frame.size(), 640u * 360 * 3);
  EXPECT_GT(ColouredShare(frame, 0, 0, 640, 360), 0.4);
  // The bars reach the corners the desktop would otherwise fill.
  EXPECT_GT(ColouredShare(frame, 160, 0, 320, 200), 0.5);
}

}  // namespace
