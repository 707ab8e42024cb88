// Outages of the stream during a class given from the room window, on the real room
// controller, a private RTMP server (recording what a reconnecting publisher sends in one
// file) and the local course service: the class goes on through an outage shorter than
// the reconnect window with the stream tip meanwhile, and one longer than the window
// ends it with the publishing box.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/settings.h"
#include "base/settings_keys.h"
#include "room_fault_fixture.h"
#include "support/flv_tags.h"
#include "support/throttled_relay.h"
#include "uitoolkit/image_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kPublishingBox[] =
    "直播上课断开了(推流失败)|由于网络不稳定或者断开，导致上课中断，请重新上课|1|重新上课";

enum class Fault { kServerStopped, kServerFrozen, kPathBlocked };

struct StreamOutage {
  const char* name;
  Fault fault;
  std::chrono::seconds length;
  bool reconnects;  // the connection is dropped and made again (else it drains again)
};

class RoomStreamFaultTest : public RoomFaultTest {
 protected:
  RoomStreamFaultTest() { rtmpOptions_.append = true; }

  bool StreamTipShown() { return room_ && room_->streamTip() && room_->streamTip()->IsVisible(); }
  bool LoggedOutageEnd() {
    for (const auto& line : service().LoggerLines())
      if (line.message.rfind("rtmpoutage-end-", 0) == 0)
        return true;
    return false;
  }
  std::vector<ResumedSession> Sessions() {
    const std::string bytes = ReadFile(Recording());
    return ResumedSessions(ParseFlvTags(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
};

class RoomStreamOutageTest : public RoomStreamFaultTest,
                             public ::testing::WithParamInterface<StreamOutage> {};

// An outage shorter than the reconnect window (the default 20 s): no box; the stream tip
// shows while the stream does not get through and goes once it does again; the stream
// goes on (a key frame first, within a second of a new connection) and the recording
// decodes with timestamps that never go back; the service hears of the outage.
TEST_P(RoomStreamOutageTest, TheClassGoesOnWithTheTipMeanwhileAndNoBox) {
  const StreamOutage& c = GetParam();
  std::unique_ptr<ThrottledRelay> relay;
  std::string body = EntranceBody();
  if (c.fault == Fault::kPathBlocked) {
    relay = ThrottledRelay::Start(rtmp_->port());
    ASSERT_TRUE(relay);
    const std::string push = rtmp_->StreamUrl("class");
    body.replace(body.find(push), push.size(),
                 "rtmp://127.0.0.1:" + std::to_string(relay->port()) + "/live/class");
  }
  ASSERT_NO_FATAL_FAILURE(Enter(body, &box_));
  KeepState();
  room_->modeArea().SelectClassMode(2);
  ASSERT_NO_FATAL_FAILURE(StartClass());
  ASSERT_TRUE(WaitRecorded(2.0)) << rtmp_->Logs();

  const auto faultAt = Clock::now();
  switch (c.fault) {
    case Fault::kServerStopped:
      rtmp_->Stop();
      break;
    case Fault::kServerFrozen:
      ASSERT_TRUE(rtmp_->Freeze());
      break;
    case Fault::kPathBlocked:
      relay->SetBlocked(true);
      break;
  }
  const bool tip = RunUntil([&] { return StreamTipShown(); }, c.length + 10s);
  const double tipAfter = Since(faultAt);
  // How long the outage lasts is the fault itself; the window goes on meanwhile.
  RunUntil([&] { return Clock::now() >= faultAt + c.length; }, c.length + 5s);
  const bool tipAtTheEnd = StreamTipShown();
  switch (c.fault) {
    case Fault::kServerStopped:
      ASSERT_TRUE(rtmp_->Restart());
      break;
    case Fault::kServerFrozen:
      rtmp_->Thaw();
      break;
    case Fault::kPathBlocked:
      relay->SetBlocked(false);
      break;
  }
  const auto endedAt = Clock::now();
  ASSERT_TRUE(tip) << "no stream tip " << tipAfter << " s after the fault";
  EXPECT_TRUE(tipAtTheEnd) << "the tip went before the outage did";
  ASSERT_TRUE(RunUntil([&] { return !StreamTipShown(); }, 30s));
  const double backAfter = Since(endedAt);
  const auto backAt = Clock::now();
  double pictureAfter = -1;
  if (c.reconnects) {
    // The new connection's first picture reaches the recording within a second.
    ASSERT_TRUE(RunUntil(
        [&] {
          auto sessions = Sessions();
          return !sessions.empty() && sessions[0].pictureAfterMs >= 0;
        },
        10s));
    pictureAfter = Since(backAt);
    EXPECT_LE(pictureAfter, Scaled(1000ms).count() / 1000.0);
  }
  std::printf(
      "%s: the tip %.2f s after the fault, gone %.2f s after its end; the first picture "
      "in the recording %.2f s after that\n",
      c.name, tipAfter, backAfter, pictureAfter);

  const double recorded = RecordedSeconds();
  ASSERT_TRUE(RunUntil([&] { return RecordedSeconds() >= recorded + 3; }, 30s)) << rtmp_->Logs();
  // A viewer who comes now sees the desktop: the picture a player decodes from the live
  // stream is the class's, as the recording has it (left of and above the test
  // camera's corner box, whose bars move).
  const std::string live = dir_.Sub("live.rgb");
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-rw_timeout", "15000000", "-i",
                       rtmp_->StreamUrl("class"), "-frames:v", "1", "-vf", "crop=480:270:0:0", "-f",
                       "rawvideo", "-pix_fmt", "rgb24", "-y", live}));
  const std::string liveBytes = ReadFile(live);
  ASSERT_EQ(liveBytes.size(), 480u * 270 * 3);
  const RgbBlock viewer{480, 270, std::vector<std::uint8_t>(liveBytes.begin(), liveBytes.end())};
  const RgbBlock recordedFrame = Frame(RecordedSeconds() - 0.5, 0, 0, 480, 270);
  ASSERT_FALSE(recordedFrame.empty());
  EXPECT_LE(viewer.Difference(recordedFrame), 3.0);
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(drive_->classStarted());
  EXPECT_TRUE(RunUntil([&] { return Logged("rtmpoutage-begin") && LoggedOutageEnd(); }));
  ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
  EXPECT_TRUE(box_.shown.empty());
  ExpectNothingLost(recorded + 3);
  const std::vector<ResumedSession> sessions = Sessions();
  ASSERT_EQ(sessions.size(), c.reconnects ? 1u : 0u);
  for (const ResumedSession& session : sessions) {
    EXPECT_TRUE(session.startsAtKey);
    EXPECT_GE(session.pictureAfterMs, 0);
    EXPECT_LE(session.pictureAfterMs, 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outages,
    RoomStreamOutageTest,
    ::testing::Values(StreamOutage{"ServerStoppedForThreeSeconds", Fault::kServerStopped, 3s, true},
                      StreamOutage{"ServerFrozenForFiveSeconds", Fault::kServerFrozen, 5s, false},
                      StreamOutage{"PathBlockedForFiveSeconds", Fault::kPathBlocked, 5s, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that does not come back within the window ([Publish] ReconnectSeconds=5): the
// tip while the publisher tries, then the publishing box and the process ends, within
// the window and 15 s; nothing else is lost.
TEST_F(RoomStreamFaultTest, AnOutageLongerThanTheWindowEndsTheClassWithTheBox) {
  ASSERT_TRUE(WriteSetting(kPublishSection, kReconnectSecondsKey, "5"));
  ASSERT_NO_FATAL_FAILURE(Enter(EntranceBody(), &box_));
  KeepState();
  room_->modeArea().SelectClassMode(2);
  ASSERT_NO_FATAL_FAILURE(StartClass());
  ASSERT_TRUE(WaitRecorded(2.0)) << rtmp_->Logs();
  const double recorded = RecordedSeconds();
  auto answer = AnswerNextBox(1, 0);
  rtmp_->Stop();
  const auto stoppedAt = Clock::now();
  ASSERT_TRUE(RunUntil([&] { return StreamTipShown(); }, 15s));
  EXPECT_TRUE(box_.shown.empty()) << "the box came before the window had passed";
  ASSERT_TRUE(RunUntil([&] { return !box_.shown.empty(); }, 40s));
  const double boxAfter = std::chrono::duration<double>(box_.shownAt[0] - stoppedAt).count();
  std::printf("the box %.2f s after the server went away (window 5 s)\n", boxAfter);
  EXPECT_GE(boxAfter, 5.0);
  EXPECT_LE(boxAfter, 5.0 + 15.0);
  EXPECT_EQ(WaitChild(*answer, 30s), 0);
  EXPECT_EQ(box_.shown, std::vector<std::string>{kPublishingBox});
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 10s));
  EXPECT_EQ(events_, std::vector<std::string>{"exit:1"});
  EXPECT_FALSE(StreamTipShown()) << "the box speaks for the outage";
  EXPECT_TRUE(RunUntil([&] { return Logged("rtmpoutage-begin") && Logged("OnRtmpSendFailed"); }));
  ExpectNothingLost(recorded);
}

}  // namespace
}  // namespace screens::testing
