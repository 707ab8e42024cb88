// veltrano-publish through network outages, against a real X server and a real RTMP
// server: the stream goes on after an outage shorter than the reconnect window (the
// server stopped and started again, frozen, the path blocked), fails cleanly after a
// longer one, and meanwhile keeps its memory and leaves the processor alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

#include "media/video/publish_fixture.h"
#include "support/throttled_relay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

constexpr char kOutageLine[] = "the stream stopped getting through";
constexpr char kBackLine[] = "the stream is back after";

// Resident memory of a process, in kB (0 when it cannot be read).
long ResidentKb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return 0;
}

// Processor time, in seconds, of the threads of a process named `name`.
double ThreadSeconds(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double seconds = 0;
  DIR* folder = opendir(tasks.c_str());
  if (!folder)
    return 0;
  while (dirent* entry = readdir(folder)) {
    const std::string task = tasks + "/" + entry->d_name;
    std::string comm = ReadFile(task + "/comm");
    if (comm != name + "\n")
      continue;
    // "tid (comm) state ..." with utime and stime the 14th and 15th fields.
    const std::string stat = ReadFile(task + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14)
        utime = std::stoull(field);
      if (i == 15)
        stime = std::stoull(field);
    }
    seconds += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(folder);
  return seconds;
}

enum class Fault { kServerStopped, kServerFrozen, kPathBlocked };

struct OutageCase {
  const char* name;
  Fault fault;
  std::chrono::seconds length;
  bool reconnects;  // the connection is dropped and made again (else it drains again)
};

class PublishOutageTest : public PublishTest, public testing::WithParamInterface<OutageCase> {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    if (!HasFatalFailure())
      UseServer({.append = true});  // the whole stream in one recording
  }
};

// An outage shorter than the reconnect window (the default 20 s): the publisher says on
// standard error when the stream stops getting through and when it is back, the stream
// goes on (a key frame first, within a second of a new connection), a viewer who comes
// afterwards sees it, the recording decodes with timestamps that never go back, and
// nothing is reported as a failure.
TEST_P(PublishOutageTest, TheStreamGoesOnAfterAnOutageShorterThanTheWindow) {
  const OutageCase& c = GetParam();
  // A moving picture: the stream has data waiting whenever its path stops.
  auto player = ShowMovingPicture();
  ASSERT_TRUE(player);
  std::unique_ptr<ThrottledRelay> relay;
  std::string url = server_->StreamUrl("outage");
  if (c.fault == Fault::kPathBlocked) {
    relay = ThrottledRelay::Start(server_->port());
    ASSERT_TRUE(relay);
    url = "rtmp://127.0.0.1:" + std::to_string(relay->port()) + "/live/outage";
  }
  auto publisher = Publish(url, 25);
  ASSERT_TRUE(publisher);
  ASSERT_TRUE(WaitUntil([&] { return Recorded("outage", 3000); }, 30s)) << Output();

  const auto faultAt = Clock::now();
  switch (c.fault) {
    case Fault::kServerStopped:
      server_->Stop();
      break;
    case Fault::kServerFrozen:
      ASSERT_TRUE(server_->Freeze());
      break;
    case Fault::kPathBlocked:
      relay->SetBlocked(true);
      break;
  }
  const bool noticed =
      WaitUntil([&] { return Output().find(kOutageLine) != std::string::npos; }, c.length + 10s);
  const double noticedAfter = Since(faultAt);
  // How long the outage lasts is the fault itself, not a wait for something.
  std::this_thread::sleep_until(faultAt + c.length);
  switch (c.fault) {
    case Fault::kServerStopped:
      ASSERT_TRUE(server_->Restart());
      break;
    case Fault::kServerFrozen:
      server_->Thaw();
      break;
    case Fault::kPathBlocked:
      relay->SetBlocked(false);
      break;
  }
  ASSERT_TRUE(noticed) << "no outage line " << noticedAfter << " s after the fault\n" << Output();
  const auto endedAt = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Output().find(kBackLine) != std::string::npos; }, 30s))
      << Output();
  const double backAfter = Since(endedAt);
  const auto backAt = Clock::now();
  const std::string recording = server_->RecordingPath("outage");
  double pictureAfter = -1;
  if (c.reconnects) {
    // The new connection's first picture reaches the recording within a second.
    ASSERT_TRUE(WaitUntil(
        [&] {
          auto sessions = ResumedSessions(ReadFlvTags(recording));
          return !sessions.empty() && sessions[0].pictureAfterMs >= 0;
        },
        10s))
        << Output();
    pictureAfter = Since(backAt);
    EXPECT_LE(pictureAfter, Scaled(1000ms).count() / 1000.0);
  }
  std::printf(
      "%s: noticed %.2f s after the fault, back %.2f s after its end, first picture "
      "in the recording %.2f s after that\n",
      c.name, noticedAfter, backAfter, pictureAfter);
  // A viewer who comes now sees the stream.
  std::size_t pictures = 0;
  for (const FlvTag& tag : PlayLiveTags(server_->StreamUrl("outage"), 3, 15))
    pictures += tag.type == 9;
  EXPECT_GE(pictures, 3u);

  std::optional<int> code = publisher->WaitFor(60s);
  ASSERT_TRUE(code) << Output();
  EXPECT_EQ(*code, 0) << Output();
  EXPECT_EQ(Output().find("failed"), std::string::npos) << Output();
  EXPECT_EQ(Occurrences(Output(), kOutageLine), 1u) << Output();
  EXPECT_EQ(Occurrences(Output(), kBackLine), 1u) << Output();
  player->Kill();

  server_->Stop();  // the recording is complete once the server let go of it
  const std::vector<FlvTag> tags = ReadFlvTags(recording);
  const std::vector<ResumedSession> sessions = ResumedSessions(tags);
  ASSERT_EQ(sessions.size(), c.reconnects ? 1u : 0u);
  for (const ResumedSession& session : sessions) {
    EXPECT_TRUE(session.startsAtKey);
    EXPECT_GE(session.pictureAfterMs, 0);
    EXPECT_LE(session.pictureAfterMs, 1000);
  }
  std::uint32_t lastVideo = 0, lastAudio = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::uint32_t& last = tags[i].type == 9 ? lastVideo : lastAudio;
    if (tags[i].type != 8 && tags[i].type != 9)
      continue;
    EXPECT_GE(tags[i].timestamp, last) << "tag " << i << " goes back";
    last = tags[i].timestamp;
  }
  double seconds = 0;
  EXPECT_EQ(DecodeErrors("outage", seconds), "");
  EXPECT_GE(seconds, 12.0);
}

INSTANTIATE_TEST_SUITE_P(
    Outages,
    PublishOutageTest,
    testing::Values(OutageCase{"ServerStoppedForThreeSeconds", Fault::kServerStopped, 3s, true},
                    OutageCase{"ServerFrozenForFiveSeconds", Fault::kServerFrozen, 5s, false},
                    OutageCase{"PathBlockedForFiveSeconds", Fault::kPathBlocked, 5s, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that does not come back within the window: publishing fails with exit code 2
// within the window and 15 s, and what was recorded before decodes.
TEST_F(PublishTest, AnOutageLongerThanTheWindowEndsWithExitCodeTwo) {
  auto publisher = Publish(server_->StreamUrl("gone"), 120, {"--reconnect", "5"});
  ASSERT_TRUE(publisher);
  ASSERT_TRUE(WaitUntil([&] { return Recorded("gone", 3000); }, 30s)) << Output();
  server_->Stop();
  const auto stoppedAt = Clock::now();
  std::optional<int> code = publisher->WaitFor(40s);
  const double took = Since(stoppedAt);
  ASSERT_TRUE(code) << "still publishing 40 s after the server went away\n" << Output();
  std::printf("publishing failed %.1f s after the server went away (window 5 s)\n", took);
  EXPECT_EQ(*code, 2) << Output();
  EXPECT_GE(took, 5.0);
  EXPECT_LE(took, 5.0 + 15.0);
  EXPECT_NE(Output().find(kOutageLine), std::string::npos) << Output();
  EXPECT_EQ(Output().find(kBackLine), std::string::npos) << Output();
  EXPECT_NE(Output().find("failed (OnRtmpSendFailed: "), std::string::npos) << Output();
  double seconds = 0;
  EXPECT_EQ(DecodeErrors("gone", seconds), "");
  EXPECT_GE(seconds, 2.5);
}

// A minute without the server: the backlog keeps a few seconds, so the process's memory
// stays where it was once the backlog was full, and the sending thread, which only waits
// between attempts, takes next to no processor time. The stream then goes on.
TEST_F(PublishTest, ALongOutageKeepsMemoryFlatAndTheSendingThreadIdle) {
  auto player = ShowMovingPicture();
  ASSERT_TRUE(player);
  auto publisher = Publish(server_->StreamUrl("long"), 300, {"--reconnect", "120"});
  ASSERT_TRUE(publisher);
  ASSERT_TRUE(WaitUntil([&] { return Recorded("long", 3000); }, 30s)) << Output();
  server_->Stop();
  const auto stoppedAt = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Output().find(kOutageLine) != std::string::npos; }, 15s))
      << Output();
  // The backlog is full after its few seconds; from then on nothing should grow. The
  // outage's length is the fault itself.
  std::this_thread::sleep_until(stoppedAt + 8s);
  const long residentBefore = ResidentKb(publisher->pid());
  const double sendingBefore = ThreadSeconds(publisher->pid(), "rtmp");
  std::this_thread::sleep_until(stoppedAt + 60s);
  const long residentAfter = ResidentKb(publisher->pid());
  const double sendingAfter = ThreadSeconds(publisher->pid(), "rtmp");
  ASSERT_TRUE(server_->Restart());
  ASSERT_TRUE(WaitUntil([&] { return Output().find(kBackLine) != std::string::npos; }, 30s))
      << Output();
  publisher->Kill(SIGINT);
  std::optional<int> code = publisher->WaitFor(30s);
  ASSERT_TRUE(code) << Output();
  EXPECT_EQ(*code, 0) << Output();
  std::printf(
      "resident %ld kB at 8 s of the outage, %ld kB at 60 s; the sending thread took "
      "%.2f s of processor time between\n",
      residentBefore, residentAfter, sendingAfter - sendingBefore);
  ASSERT_GT(residentBefore, 0);
  // 52 s of a 50 kB/s stream kept would be 2.6 MB.
  EXPECT_LE(residentAfter - residentBefore, 1024) << "kB";
  EXPECT_LE(sendingAfter - sendingBefore, 0.5);
  EXPECT_NE(Output().find("outages: 1 (reconnected: 1"), std::string::npos) << Output();
}

}  // namespace
