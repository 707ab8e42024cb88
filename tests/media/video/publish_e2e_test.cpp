// veltrano-publish against a real X server and a real RTMP server, checked on the
// server's recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

#include "media/video/publish_fixture.h"
#include "support/throttled_relay.h"

namespace {

double NumberProperty(const std::vector<std::uint8_t>& body, const std::string& name) {
  for (std::size_t at = 0; at + 2 + name.size() + 9 <= body.size(); ++at) {
    if (body[at] == 0 && body[at + 1] == name.size() &&
        std::memcmp(&body[at + 2], name.data(), name.size()) == 0 &&
        body[at + 2 + name.size()] == 0x00) {
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i)
        bits = bits << 8 | body[at + 3 + name.size() + static_cast<std::size_t>(i)];
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
  return -1;
}

TEST_F(PublishTest, StillDesktopIsPublishedAsTheRoomStream) {
  const std::string picture = dir_.Sub("gradient.png");
  ASSERT_TRUE(WriteGradientPicture(picture, 1920, 1080));
  ASSERT_TRUE(ShowOnRoot(xvfb_->display(), picture));

  auto publisher = Publish(server_->StreamUrl("still"), 10);
  ASSERT_TRUE(publisher);
  // A viewer joining the live stream gets the stream size the publisher's metadata gave.
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(server_->RecordingPath("still")).size() > 100; },
                        std::chrono::seconds(20)));
  std::vector<FlvTag> live = PlayLiveTags(server_->StreamUrl("still"), 2, 10);
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(40));
  ASSERT_TRUE(code) << Output();
  ASSERT_EQ(*code, 0) << Output();
  EXPECT_NE(Output().find("frames sent:"), std::string::npos);
  server_->Stop();  // the recording is complete once the server let go of it

  const std::string recording = server_->RecordingPath("still");
  auto stream = RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                         "stream=codec_name,width,height,profile", "-of", "csv=p=0", recording});
  ASSERT_TRUE(stream);
  EXPECT_NE(stream->find("h264"), std::string::npos) << *stream;
  EXPECT_NE(stream->find("640,360"), std::string::npos) << *stream;

  // Twenty pictures a second of timestamps over the ten seconds.
  std::vector<Packet> packets = VideoPackets(recording);
  ASSERT_GT(packets.size(), 50u);
  double span = packets.back().time - packets.front().time;
  ASSERT_GT(span, 5.0);
  double rate = static_cast<double>(packets.size() - 1) / span;
  EXPECT_NEAR(rate, 20.0, 2.0);

  const FlvTag* metadata = nullptr;
  for (const FlvTag& tag : live) {
    if (tag.type == 18 && !metadata)
      metadata = &tag;
  }
  ASSERT_TRUE(metadata) << live.size() << " live tags";
  std::string metadataText(metadata->body.begin(), metadata->body.end());
  EXPECT_NE(metadataText.find("onMetaData"), std::string::npos);
  EXPECT_EQ(NumberProperty(metadata->body, "width"), 640.0);
  EXPECT_EQ(NumberProperty(metadata->body, "height"), 360.0);
  // (nginx-rtmp passes the values on in an object of its own, so the bytes sent are
  // checked by the unit tests, not here.)

  // The recording: the AVC sequence header first, then a key frame.
  std::vector<FlvTag> tags = ReadFlvTags(recording);
  std::vector<const FlvTag*> video;
  for (const FlvTag& tag : tags) {
    if (tag.type == 9)
      video.push_back(&tag);
  }
  ASSERT_GE(video.size(), 2u);
  EXPECT_EQ(video[0]->body[0], 0x17);
  EXPECT_EQ(video[0]->body[1], 0x00) << "first video tag: AVC sequence header";
  EXPECT_EQ(video[1]->body[0], 0x17) << "first frame: key frame";
  EXPECT_EQ(video[1]->body[1], 0x01);

  // A decoded picture matches the desktop picture scaled by ffmpeg's bilinear filter.
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-ss", "5", "-i", recording, "-frames:v", "1", "-f",
                       "rawvideo", "-pix_fmt", "rgb24", "-y", dir_.Sub("decoded.rgb")}));
  ASSERT_TRUE(
      RunTool({"ffmpeg", "-v", "error", "-i", picture, "-vf", "scale=640:360:flags=bilinear", "-f",
               "rawvideo", "-pix_fmt", "rgb24", "-y", dir_.Sub("reference.rgb")}));
  std::vector<std::uint8_t> decoded = ReadBytes(dir_.Sub("decoded.rgb"));
  std::vector<std::uint8_t> reference = ReadBytes(dir_.Sub("reference.rgb"));
  ASSERT_EQ(decoded.size(), 640u * 360 * 3);
  ASSERT_EQ(reference.size(), decoded.size());
  EXPECT_GE(LumaPsnr(decoded, reference), 30.0);
}

TEST_F(PublishTest, MovingDesktopIsEncodedAtTheRoomBitRate) {
  auto player = ShowMovingPicture();
  ASSERT_TRUE(player);
  auto publisher = Publish(server_->StreamUrl("moving"), 10);
  ASSERT_TRUE(publisher);
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(40));
  ASSERT_TRUE(code) << Output();
  ASSERT_EQ(*code, 0) << Output();
  player->Kill();
  server_->Stop();

  std::vector<Packet> packets = VideoPackets(server_->RecordingPath("moving"));
  ASSERT_GT(packets.size(), 100u);
  // Skip the first second, while the player starts and the rate control settles.
  std::size_t bytes = 0;
  std::size_t counted = 0;
  double from = packets.front().time + 1.0;
  for (const Packet& packet : packets) {
    if (packet.time >= from) {
      bytes += packet.size;
      ++counted;
    }
  }
  double seconds = packets.back().time - from;
  ASSERT_GT(seconds, 5.0);
  double kbits = static_cast<double>(bytes) * 8 / seconds / 1000;
  EXPECT_NEAR(kbits, 400.0, 120.0) << counted << " packets";
  // An IDR at least every three seconds of media time. It can only go on a picture: the
  // last picture before the three-second mark may lie up to one picture's spacing past it
  // (the mark is estimated as the picture is encoded) and the IDR goes on the next one, so
  // a gap may exceed three seconds by twice the spacing of the pictures around it, which a
  // starved capture thread on a loaded machine can stretch well past a tenth of a second.
  // Without the rule the encoder chose its own: seven seconds apart when tried.
  std::size_t lastKey = 0;
  double spacing = 0;  // the largest between two pictures since the last key frame
  std::ostringstream times;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    times << packets[i].time << (packets[i].key ? "K " : " ");
    if (i > 0)
      spacing = std::max(spacing, packets[i].time - packets[i - 1].time);
    if (packets[i].key) {
      EXPECT_LE(packets[i].time - packets[lastKey].time, 3.0 + 2 * spacing + 0.05)
          << "key frames at " << packets[lastKey].time << " and " << packets[i].time
          << ", pictures up to " << spacing << " s apart";
      lastKey = i;
      spacing = 0;
    }
  }
  // Ten seconds of stream hold four at least (at 0, 3, 6 and 9 s); the gaps alone would
  // not notice a rule that stopped after the first one.
  const auto keys =
      std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.key; });
  EXPECT_GE(keys, 3) << "key frames";
  EXPECT_FALSE(HasFailure()) << "packet times (K: key frame): " << times.str();
}

// Without a reconnect window (--reconnect 0), as before there was one.
TEST_F(PublishTest, ServerGoingAwayMidPublishEndsWithExitCodeTwo) {
  auto publisher = Publish(server_->StreamUrl("lost"), 60, {"--reconnect", "0"});
  ASSERT_TRUE(publisher);
  // Until the server has recorded four seconds of the stream.
  ASSERT_TRUE(WaitUntil([&] { return Recorded("lost", 4000); }, std::chrono::seconds(30)));
  server_->Stop();
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(5));
  ASSERT_TRUE(code) << "still running 5 s after the server went away\n" << Output();
  EXPECT_EQ(*code, 2) << Output();
  EXPECT_NE(Output().find("OnRtmpSendFailed"), std::string::npos) << Output();
}

// A server that hangs without closing (its system still takes data into its buffers),
// without a reconnect window: publishing fails within 15 s of the freeze, whatever the
// stream's rate.
struct FreezeCase {
  const char* name;
  bool moving;
  const char* reason;  // the reason the failure line gives, when only one can
};

class PublishFreezeTest : public PublishTest, public testing::WithParamInterface<FreezeCase> {};

TEST_P(PublishFreezeTest, FrozenServerEndsThePublishWithExitCodeTwoWithinFifteenSeconds) {
  std::unique_ptr<ChildProcess> player;
  if (GetParam().moving) {
    player = ShowMovingPicture();
    ASSERT_TRUE(player);
  }
  auto publisher = Publish(server_->StreamUrl("frozen"), 120, {"--reconnect", "0"});
  ASSERT_TRUE(publisher);
  ASSERT_TRUE(WaitUntil([&] { return Recorded("frozen", 3000); }, std::chrono::seconds(30)))
      << Output();
  ASSERT_TRUE(server_->Freeze());
  auto frozenAt = std::chrono::steady_clock::now();
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(30));
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - frozenAt).count();
  server_->Thaw();
  ASSERT_TRUE(code) << "still publishing 30 s after the server froze\n" << Output();
  std::printf("publishing failed %.1f s after the server froze\n", took);
  EXPECT_EQ(*code, 2) << Output();
  EXPECT_LE(took, 15.0) << Output();
  const std::string line =
      "veltrano-publish: publishing to rtmp://127.0.0.1:" + std::to_string(server_->port()) +
      " failed (OnRtmpSendFailed: ";
  EXPECT_NE(Output().find(line + (GetParam().reason ? GetParam().reason : "")), std::string::npos)
      << Output();

  // What the server recorded before the freeze stays decodable once it let go.
  server_->Stop();
  double seconds = 0;
  EXPECT_EQ(DecodeErrors("frozen", seconds), "");
  EXPECT_GE(seconds, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Desktops,
                         PublishFreezeTest,
                         testing::Values(
                             // A few hundred bytes a second: the server's system would take minutes
                             // to fill its buffer, so only the server's own acknowledgements tell.
                             FreezeCase{"Still", false, "the server has taken no data for 8 s)"},
                             FreezeCase{"Moving", true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A path slower than the stream for longer than the drain limit, then fast again: the
// stream waits and catches up; nothing fails, no outage is reported (the default
// reconnect window is on) and the recording stays whole.
TEST_F(PublishTest, SlowButLivePathDoesNotEndThePublish) {
  auto player = ShowMovingPicture();
  ASSERT_TRUE(player);
  auto relay = ThrottledRelay::Start(server_->port());
  ASSERT_TRUE(relay);
  auto publisher = Publish("rtmp://127.0.0.1:" + std::to_string(relay->port()) + "/live/slow", 20);
  ASSERT_TRUE(publisher);
  ASSERT_TRUE(WaitUntil([&] { return Recorded("slow", 2000); }, std::chrono::seconds(30)))
      << Output();
  relay->SetRate(25000);
  const std::uint64_t from = relay->forwarded();
  // 250 kB at 25 kB/s, about half the stream's rate: ten seconds, longer than the time
  // without progress that counts as a stall.
  ASSERT_TRUE(
      WaitUntil([&] { return relay->forwarded() >= from + 250000; }, std::chrono::seconds(40)))
      << relay->forwarded() - from << " bytes forwarded slowly\n"
      << Output();
  EXPECT_GT(relay->largestBacklog(), 32u * 1024) << "the path was not slower than the stream";
  relay->SetRate(0);
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(40));
  ASSERT_TRUE(code) << Output();
  EXPECT_EQ(*code, 0) << Output();
  EXPECT_EQ(Output().find("failed"), std::string::npos) << Output();
  // Nor is it an outage to the teacher: it drains, however slowly.
  EXPECT_EQ(Output().find("stopped getting through"), std::string::npos) << Output();
  player->Kill();

  server_->Stop();
  double seconds = 0;
  EXPECT_EQ(DecodeErrors("slow", seconds), "");
  EXPECT_GE(seconds, 14.0);
}

// Without a reconnect window, as before there was one.
TEST_F(PublishTest, NothingListeningEndsWithExitCodeTwoAtOnce) {
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/live/nowhere";
  auto publisher = Publish(url, 60, {"--reconnect", "0"});
  ASSERT_TRUE(publisher);
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(5));
  ASSERT_TRUE(code) << Output();
  EXPECT_EQ(*code, 2) << Output();
  EXPECT_NE(Output().find("could not connect"), std::string::npos) << Output();
  EXPECT_EQ(Output().find("/live/nowhere"), std::string::npos)
      << "the stream path stays out of messages";
}

// Ctrl+C, or a SIGTERM from a script, ends the stream as its time running out would:
// what went out is printed, the exit code says the stream went out, and the recording
// can be read to its end.
TEST_F(PublishTest, AStopSignalEndsTheStreamEarlyAndCleanly) {
  const std::vector<int> signals = {SIGINT, SIGTERM};
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    const std::string stream = "stopped" + std::to_string(signal);
    auto publisher = Publish(server_->StreamUrl(stream), 120);
    ASSERT_TRUE(publisher);
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(server_->RecordingPath(stream)).size() > 2000; },
                          std::chrono::seconds(20)));
    publisher->Kill(signal);
    std::optional<int> code = publisher->WaitFor(std::chrono::seconds(10));
    ASSERT_TRUE(code) << Output();
    EXPECT_EQ(*code, 0) << Output();
    EXPECT_NE(Output().find("frames sent:"), std::string::npos) << Output();
  }
  server_->Stop();  // the recordings are complete once the server let go of them
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_TRUE(
        RunTool({"ffmpeg", "-v", "error", "-xerror", "-i",
                 server_->RecordingPath("stopped" + std::to_string(signal)), "-f", "null", "-"}))
        << "the recording decodes to its end";
  }
}

// --timings FILE: a line for each captured picture with the moment of its capture and the
// moment it came out of the H.264 stage, on the monotonic clock other programs read (the
// glass-to-wire bench matches them with its own moments).
TEST_F(PublishTest, TimingsFileGivesEachPictureItsCaptureAndEncodedMoments) {
  const auto monotonicMs = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  };
  const std::string timings = dir_.Sub("timings.txt");
  const long long before = monotonicMs();
  auto publisher =
      ChildProcess::Start({ProgramPath("veltrano-publish"), "--url", server_->StreamUrl("timed"),
                           "--seconds", "4", "--timings", timings},
                          Environment(), dir_.Sub("publish.out"));
  ASSERT_TRUE(publisher);
  std::optional<int> code = publisher->WaitFor(std::chrono::seconds(30));
  const long long after = monotonicMs();
  ASSERT_TRUE(code) << Output();
  ASSERT_EQ(*code, 0) << Output();
  EXPECT_NE(Output().find("capture to encoded"), std::string::npos) << Output();

  // A still desktop is read about once a second; the ticks between repeat its picture,
  // and those pictures are composed and encoded as a captured one is.
  const std::size_t at = Output().find("pictures captured: ");
  ASSERT_NE(at, std::string::npos) << Output();
  const std::size_t repeatedAt = Output().find("pictures repeated: ");
  ASSERT_NE(repeatedAt, std::string::npos) << Output();
  const unsigned ticks = static_cast<unsigned>(std::stoul(Output().substr(at + 19))) +
                         static_cast<unsigned>(std::stoul(Output().substr(repeatedAt + 19)));
  std::istringstream lines(ReadFile(timings));
  std::vector<std::pair<long long, long long>> pictures;
  for (long long capture = 0, encoded = 0; lines >> capture >> encoded;)
    pictures.emplace_back(capture, encoded);
  ASSERT_GT(ticks, 10u) << Output();
  // Every tick's picture is encoded once (its copy stamped a millisecond later is not
  // counted); the last may still have been on its way when the chain stopped.
  EXPECT_GE(pictures.size() + 2, ticks);
  EXPECT_LE(pictures.size(), ticks);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto [capture, encoded] = pictures[i];
    EXPECT_GE(capture, before) << i;
    EXPECT_LE(encoded, after) << i;
    EXPECT_LE(capture, encoded) << i;
    EXPECT_LT(encoded - capture, 2000) << i;
    if (i > 0) {
      EXPECT_GT(capture, pictures[i - 1].first) << i << ": captures in order, copies left out";
    }
  }
}

}  // namespace
