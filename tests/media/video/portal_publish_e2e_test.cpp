// veltrano-publish in a headless Wayland session (mutter, PipeWire, the desktop portal),
// its desktop captured through the screen-cast portal, checked on the RTMP server's
// recording. The portal's chooser needs a person: these tests seed the portal's
// permission store with a restore token for the virtual monitor, as the portal itself
// stores one after a person chose it and ticked "remember".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/video/recording_probe.h"
#include "support/child_process.h"
#include "support/rtmp_server.h"
#include "support/wayland_session.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Smooth pictures (an encoder at 640 × 360 keeps them well): a colour ramp each way,
// and its mirror image.
unsigned Ramp(int x, int y) {
  const unsigned r = static_cast<unsigned>(40 + x * 180 / kWidth);
  const unsigned g = static_cast<unsigned>(30 + y * 190 / kHeight);
  const unsigned b = static_cast<unsigned>(200 - (x + y) * 150 / (kWidth + kHeight));
  return r << 16 | g << 8 | b;
}
unsigned MirroredRamp(int x, int y) {
  return Ramp(kWidth - 1 - x, kHeight - 1 - y) ^ 0x606060;
}

class PortalPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WritePpm(dir_.Sub("first.ppm"), kWidth, kHeight, Ramp));
    ASSERT_TRUE(WritePpm(dir_.Sub("second.ppm"), kWidth, kHeight, MirroredRamp));
    session_ = WaylandSession::Start(dir_.Sub("first.ppm"), kWidth, kHeight);
    ASSERT_TRUE(session_);
    server_ = RtmpServer::Start();
    ASSERT_TRUE(server_);
    config_ = session_->UserFolder("config/veltrano");
    output_ = session_->UserFolder("output");
    ASSERT_FALSE(config_.empty());
    ASSERT_FALSE(output_.empty());
  }

  std::string SettingsPath() const { return config_ + "/ConfigManager.ini"; }

  void StoreToken(const std::string& token) {
    {
      std::ofstream out(SettingsPath());
      out << "[Capture]\nScreenCastToken=" << token << "\n";
    }
    ASSERT_TRUE(session_->GiveToUser(SettingsPath()));
  }

  std::string StoredToken() {
    const std::string text = ReadFile(SettingsPath());
    const std::string key = "ScreenCastToken=";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
      return "";
    return text.substr(at + key.size(), text.find('\n', at) - at - key.size());
  }

  // The settings file's inode: a write replaces the file, so a new inode shows one.
  ino_t SettingsInode() {
    struct stat info {};
    return stat(SettingsPath().c_str(), &info) == 0 ? info.st_ino : 0;
  }

  std::unique_ptr<ChildProcess> Publish(const std::string& stream,
                                        int seconds,
                                        std::vector<std::string> more = {},
                                        std::vector<std::string> env = {}) {
    std::vector<std::string> argv{ProgramPath("veltrano-publish"), "--url",
                                  server_->StreamUrl(stream), "--seconds", std::to_string(seconds)};
    argv.insert(argv.end(), more.begin(), more.end());
    env.push_back("XDG_CONFIG_HOME=" + std::filesystem::path(config_).parent_path().string());
    env.push_back("XDG_CACHE_HOME=" + output_ + "/cache");
    return ChildProcess::Start(session_->AsUser(argv, env), {}, dir_.Sub(stream + ".out"));
  }

  std::string Output(const std::string& stream) { return ReadFile(dir_.Sub(stream + ".out")); }

  // The recording's video packet times (seconds), from ffprobe.
  std::vector<double> PacketTimes(const std::string& stream) {
    std::vector<double> times;
    auto out = RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                        "packet=pts_time", "-of", "csv=p=0", server_->RecordingPath(stream)});
    if (!out)
      return times;
    std::istringstream lines(*out);
    for (double time = 0; lines >> time;)
      times.push_back(time);
    return times;
  }

  // Every decoded picture of the recording as 640 × 360 rgb24, in order.
  std::vector<std::vector<std::uint8_t>> DecodedPictures(const std::string& stream) {
    std::vector<std::vector<std::uint8_t>> pictures;
    const std::string raw = dir_.Sub(stream + ".rgb");
    if (!RunTool({"ffmpeg", "-v", "error", "-i", server_->RecordingPath(stream), "-map", "0:v",
                  "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw},
                 120))
      return pictures;
    const std::vector<std::uint8_t> bytes = ReadBytes(raw);
    const std::size_t size = 640u * 360 * 3;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size)
      pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return pictures;
  }

  // A picture file scaled to the stream's 640 × 360, rgb24.
  std::vector<std::uint8_t> Scaled640(const std::string& picture) {
    const std::string raw = picture + ".640.rgb";
    if (!RunTool({"ffmpeg", "-v", "error", "-i", picture, "-vf", "scale=640:360:flags=bilinear",
                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw}))
      return {};
    return ReadBytes(raw);
  }

  TempDir dir_;
  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<RtmpServer> server_;
  std::string config_;
  std::string output_;
};

// The whole path with a remembered monitor: no chooser, the picture on the virtual
// monitor in the stream at 640 × 360, twenty pictures a second also while the screen
// stays still (the portal then sends nothing), a change on screen in the stream within
// 300 ms, and the portal's new token stored in place of the one used.
TEST_F(PortalPublishTest, RememberedMonitorIsPublishedAtTheRoomRhythm) {
  const std::string seeded = session_->SeedRestoreToken();
  ASSERT_FALSE(seeded.empty()) << session_->Logs();
  StoreToken(seeded);
  const ino_t before = SettingsInode();
  const std::string timings = output_ + "/timings.txt";
  auto publisher = Publish("wayland", 16, {"--timings", timings});
  ASSERT_TRUE(publisher);
  // The first picture is on its way once the server records.
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(server_->RecordingPath("wayland")).size() > 2000; },
                        std::chrono::seconds(30)))
      << Output("wayland") << session_->Logs();
  // A second and a half of the first picture before the change.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const FlvTag& tag : ReadFlvTags(server_->RecordingPath("wayland")))
          if (tag.type == 9 && tag.timestamp >= 1500)
            return true;
        return false;
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(session_->ShowPicture(dir_.Sub("second.ppm")));
  const long long changedAt = MonotonicMs();
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(code) << Output("wayland");
  ASSERT_EQ(*code, 0) << Output("wayland") << session_->Logs();
  server_->Stop();

  // The token Start handed out was written in place of the one used (this portal hands
  // the same id back; the next test shows it brings the monitor back).
  EXPECT_FALSE(StoredToken().empty());
  EXPECT_NE(SettingsInode(), before) << "the token was not written after Start";

  const std::vector<double> times = PacketTimes("wayland");
  const std::vector<std::vector<std::uint8_t>> pictures = DecodedPictures("wayland");
  ASSERT_GT(times.size(), 200u) << Output("wayland");
  ASSERT_EQ(pictures.size(), times.size());
  const std::vector<std::uint8_t> first = Scaled640(dir_.Sub("first.ppm"));
  const std::vector<std::uint8_t> second = Scaled640(dir_.Sub("second.ppm"));
  ASSERT_EQ(first.size(), pictures[0].size());
  EXPECT_GE(LumaPsnr(pictures[2], first), 30.0);
  EXPECT_GE(LumaPsnr(pictures.back(), second), 30.0);

  // The first picture that shows the change, and when it was captured: the timings file
  // gives the capture moment of the stream's first picture on the monotonic clock, the
  // recording the time of every later one after it.
  std::size_t changed = 0;
  while (changed < pictures.size() &&
         LumaPsnr(pictures[changed], second) < LumaPsnr(pictures[changed], first))
    ++changed;
  ASSERT_LT(changed, pictures.size());
  std::ifstream timingLines(timings);
  long long firstCapture = 0, firstEncoded = 0;
  ASSERT_TRUE(timingLines >> firstCapture >> firstEncoded) << "no timings in " << timings;
  const long long changeCaptured =
      firstCapture + static_cast<long long>((times[changed] - times[0]) * 1000.0 + 0.5);
  EXPECT_LE(changeCaptured - changedAt, 300) << "picture " << changed;
  std::printf("the change was captured %lld ms after the window was told\n",
              changeCaptured - changedAt);

  // Twenty pictures a second throughout, and over the ten still seconds after the change
  // (the portal sent nothing then: the last picture was repeated).
  for (std::size_t i = 1; i < times.size(); ++i)
    ASSERT_LE(times[i] - times[i - 1], 0.2) << "a gap before picture " << i;
  std::size_t still = 0;
  for (double time : times)
    still += time >= times[changed] + 0.5 && time < times[changed] + 10.5;
  EXPECT_NEAR(static_cast<double>(still), 200.0, 20.0);
  std::printf("%zu pictures in the 10 still seconds, PSNR %.1f / %.1f dB\n", still,
              LumaPsnr(pictures[2], first), LumaPsnr(pictures.back(), second));
  EXPECT_NEAR(static_cast<double>(times.size() - 1) / (times.back() - times.front()), 20.0, 2.0);
}

// The token stored by one class brings the same monitor to the next one without the
// chooser, and is replaced again.
TEST_F(PortalPublishTest, StoredTokenStartsTheNextClassWithoutAChooser) {
  const std::string seeded = session_->SeedRestoreToken();
  ASSERT_FALSE(seeded.empty()) << session_->Logs();
  StoreToken(seeded);
  for (const std::string stream : {"one", "two"}) {
    const ino_t before = SettingsInode();
    auto publisher = Publish(stream, 3);
    ASSERT_TRUE(publisher);
    std::optional<int> code = publisher->WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(code) << Output(stream);
    ASSERT_EQ(*code, 0) << stream << ": " << Output(stream) << session_->Logs();
    EXPECT_FALSE(StoredToken().empty());
    EXPECT_NE(SettingsInode(), before) << stream << ": the token was not written";
  }
  server_->Stop();
  const std::vector<std::vector<std::uint8_t>> pictures = DecodedPictures("two");
  ASSERT_GT(pictures.size(), 10u);
  EXPECT_GE(LumaPsnr(pictures.back(), Scaled640(dir_.Sub("first.ppm"))), 30.0);
}

// Cases where no desktop picture can be had: the class does not start (exit 3 with the
// reason), nothing is published, and the stored token is left as it was.
struct NoPictureCase {
  const char* name;
  const char* token;      // stored before the run ("" for none)
  const char* killFirst;  // a part of the session ended before the run, or null
  const char* reason;     // part of the reason printed
};

class PortalNoPictureTest : public PortalPublishTest,
                            public ::testing::WithParamInterface<NoPictureCase> {};

TEST_P(PortalNoPictureTest, ClassDoesNotStartAndSaysWhy) {
  const NoPictureCase& c = GetParam();
  if (c.token[0])
    StoreToken(c.token);
  if (c.killFirst) {
    ASSERT_TRUE(session_->Kill(c.killFirst));
  }
  const std::string before = ReadFile(SettingsPath());
  // Nobody sits at the chooser: its time limit (or the portal's answer) ends the wait.
  auto publisher = Publish("none", 30, {}, {"VELTRANO_PORTAL_CHOOSER_SECONDS=4"});
  ASSERT_TRUE(publisher);
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(25));
  ASSERT_TRUE(code) << Output("none");
  EXPECT_EQ(*code, 3) << Output("none");
  EXPECT_NE(Output("none").find("the desktop could not be captured"), std::string::npos)
      << Output("none");
  EXPECT_NE(Output("none").find(c.reason), std::string::npos) << Output("none");
  EXPECT_EQ(ReadFile(SettingsPath()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    PortalNoPictureTest,
    ::testing::Values(NoPictureCase{"UnknownToken", "00000000-1111-2222-3333-444444444444", nullptr,
                                    "Start"},
                      NoPictureCase{"NoToken", "", nullptr, "Start"},
                      NoPictureCase{"PortalBackEndGone", "", "backend", "desktop portal"}),
    [](const ::testing::TestParamInfo<NoPictureCase>& info) { return info.param.name; });

// The portal's back end gone before the class: the desktop class cannot start, the
// camera class still can.
TEST_F(PortalPublishTest, CameraClassStillWorksWithoutThePortal) {
  ASSERT_TRUE(session_->Kill("backend"));
  auto desktop = Publish("desktop", 20, {}, {"VELTRANO_PORTAL_CHOOSER_SECONDS=4"});
  ASSERT_TRUE(desktop);
  std::optional<int> code = desktop->WaitFor(std::chrono::seconds(25));
  ASSERT_TRUE(code) << Output("desktop");
  EXPECT_EQ(*code, 3) << Output("desktop");
  auto camera =
      Publish("camera", 3, {"--mode", "camera", "--camera", "first"}, {"VELTRANO_FAKE_DEVICES=1"});
  ASSERT_TRUE(camera);
  code = camera->WaitFor(std::chrono::seconds(40));
  ASSERT_TRUE(code) << Output("camera");
  EXPECT_EQ(*code, 0) << Output("camera");
  server_->Stop();
  const std::vector<std::vector<std::uint8_t>> pictures = DecodedPictures("camera");
  EXPECT_GT(pictures.size(), 20u);
}

// The screen cast ending mid-class: the failure is told within 5 s (here: the program
// ends with it), what went out before is a whole, decodable recording, the settings
// file is left byte for byte, and no process of the program is left.
class PortalEndsMidClassTest : public PortalPublishTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(PortalEndsMidClassTest, FailureIsToldWithinFiveSecondsAndNothingElseIsLost) {
  const std::string seeded = session_->SeedRestoreToken();
  ASSERT_FALSE(seeded.empty()) << session_->Logs();
  StoreToken(seeded);
  auto publisher = Publish("ending", 60);
  ASSERT_TRUE(publisher);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const FlvTag& tag : ReadFlvTags(server_->RecordingPath("ending")))
          if (tag.type == 9 && tag.timestamp >= 2000)
            return true;
        return false;
      },
      std::chrono::seconds(30)))
      << Output("ending");
  const std::string settings = ReadFile(SettingsPath());
  ASSERT_TRUE(session_->Kill(GetParam()));
  const long long killedAt = MonotonicMs();
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(5));
  ASSERT_TRUE(code) << "still publishing 5 s after the " << GetParam() << " ended\n"
                    << Output("ending");
  EXPECT_LE(MonotonicMs() - killedAt, 5000);
  std::printf("%s ended: told after %lld ms\n", GetParam(), MonotonicMs() - killedAt);
  EXPECT_EQ(*code, 3) << Output("ending");
  EXPECT_EQ(ReadFile(SettingsPath()), settings);
  server_->Stop();
  auto errors = RunTool({"ffmpeg", "-v", "error", "-i", server_->RecordingPath("ending"), "-map",
                         "0:v", "-f", "rawvideo", "-y", "/dev/null"});
  ASSERT_TRUE(errors);
  EXPECT_EQ(*errors, "");
  EXPECT_GT(DecodedPictures("ending").size(), 40u);
  // No process of the program is left in the session (of its user: other programs of
  // the machine are not this test's).
  struct stat user {};
  ASSERT_EQ(stat(output_.c_str(), &user), 0);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    struct stat process {};
    if (stat(entry.path().c_str(), &process) != 0 || process.st_uid != user.st_uid)
      continue;
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", error).string();
    EXPECT_EQ(exe.find("veltrano"), std::string::npos) << exe << " still runs";
  }
}

INSTANTIATE_TEST_SUITE_P(Parts,
                         PortalEndsMidClassTest,
                         // The portal itself, and its back end (the compositor then ends the
                         // stream: the node goes away).
                         ::testing::Values("portal", "backend"));

}  // namespace
