// The rule that tells a dead path or a stopped server from a slow one, fed one reading a
// second with the time given by the test.
#include "media/publish/drain_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using Verdict = DrainRule::Verdict;
constexpr std::chrono::seconds kLimit{8};

// The reading at second `t` of a scripted connection.
using Script = std::function<DrainReading(int t)>;

struct StallCase {
  std::string name;
  Script script;
  int seconds;                   // how long the script runs
  std::optional<int> stalledAt;  // the first second with a stall verdict, if any
  Verdict verdict = Verdict::kDraining;
  // The first second at which data had waited 2 s without progress (what the publisher
  // shows the teacher long before it drops the connection), if any.
  std::optional<int> noticedAt = std::nullopt;
};

// A stream of `rate` bytes a second that the path and the server take in full up to
// second `until` (the server acknowledging every 512 bytes it has read, rounded to the
// reading), and nothing after it.
DrainReading Stream(int t, std::uint64_t rate, int pathUntil, int serverUntil) {
  DrainReading reading;
  reading.written = 4000 + rate * static_cast<std::uint64_t>(t);
  reading.acknowledged = 4000 + rate * static_cast<std::uint64_t>(std::min(t, pathUntil));
  std::uint64_t read = rate * static_cast<std::uint64_t>(std::min(t, serverUntil));
  reading.serverAcks = {static_cast<std::uint32_t>(read / 512 * 512)};
  return reading;
}

std::vector<StallCase> Cases() {
  return {
      {"Draining", [](int t) { return Stream(t, 50000, 1000, 1000); }, 40, std::nullopt},
      // The path takes 1 kB every 5 s of a 50 kB/s stream: slow, never stalled.
      {"SlowDraining",
       [](int t) {
         DrainReading reading;
         reading.written = 4000 + 50000 * static_cast<std::uint64_t>(t);
         reading.acknowledged = 4000 + 1024 * static_cast<std::uint64_t>(t / 5);
         reading.serverAcks = {static_cast<std::uint32_t>(1024 * (t / 5))};
         return reading;
       },
       40, std::nullopt, Verdict::kDraining, 2},
      // Nothing acknowledged from second 5: stalled 8 s later, not a second sooner.
      {"DeadPath", [](int t) { return Stream(t, 50000, 5, 5); }, 40, 13, Verdict::kPathStalled, 7},
      // The server's system takes everything into its buffer; the server reads nothing.
      {"FrozenServer", [](int t) { return Stream(t, 50000, 1000, 5); }, 40, 13,
       Verdict::kServerStalled, 7},
      // The server reads slowly: its window stays closed (nothing in flight, the rest
      // unsent, the system's count still) but its acknowledgements keep coming.
      {"ServerReadingSlowlyBehindAClosedWindow",
       [](int t) {
         DrainReading reading = Stream(t, 50000, 5, 1000);
         reading.serverAcks = {static_cast<std::uint32_t>(512 * t)};
         reading.unsent = reading.written - reading.acknowledged;
         return reading;
       },
       40, std::nullopt},
      // Without the server's acknowledgements a window closed for the limit is a stall.
      {"ClosedWindowOfAServerWithoutAcknowledgements",
       [](int t) {
         DrainReading reading = Stream(t, 50000, 5, 1000);
         reading.serverAcks.clear();
         reading.unsent = reading.written - reading.acknowledged;
         return reading;
       },
       40, 13, Verdict::kPathStalled, 7},
      // A still desktop: 500 bytes a second.
      {"FrozenServerAtALowRate", [](int t) { return Stream(t, 500, 1000, 5); }, 40, 14,
       Verdict::kServerStalled, 8},
      // Frozen within the first second: the acknowledgements of that one reading show
      // the window.
      {"FrozenServerAfterItsFirstReading",
       [](int t) {
         DrainReading reading;
         reading.written = reading.acknowledged = 4000 + 20000 * static_cast<std::uint64_t>(t);
         if (t == 1)
           reading.serverAcks = {600, 1200, 1800};
         return reading;
       },
       40, 9, Verdict::kServerStalled, 3},
      {"NothingWaiting",
       [](int t) {
         DrainReading reading = Stream(std::min(t, 3), 50000, 1000, 1000);
         return reading;
       },
       60, std::nullopt},
      // Less than one of the server's windows written after its last acknowledgement:
      // the server holds it unacknowledged as the protocol lets it.
      {"WithinTheServersWindow",
       [](int t) {
         DrainReading reading = Stream(std::min(t, 4), 512, 1000, 1000);
         if (t > 4) {
           reading.written += 300;
           reading.acknowledged += 300;
         }
         return reading;
       },
       60, std::nullopt},
      // A long pause, then the stream again: the time paused is no stall.
      {"ResumesAfterAPause",
       [](int t) {
         int sent = t < 3 ? t : (t < 30 ? 3 : t - 27);
         return Stream(sent, 50000, 1000, 1000);
       },
       60, std::nullopt},
      // A server that never acknowledges is judged by the path alone.
      {"ServerWithoutAcknowledgements",
       [](int t) {
         DrainReading reading = Stream(t, 50000, 1000, 1000);
         reading.serverAcks.clear();
         return reading;
       },
       40, std::nullopt},
      // Its count starting again (a restart or the 32-bit wrap) is progress too.
      {"ServerCountStartsAgain",
       [](int t) {
         DrainReading reading = Stream(t, 50000, 1000, 1000);
         if (t >= 10)
           reading.serverAcks = {static_cast<std::uint32_t>(50000 * (t - 10) / 512 * 512)};
         return reading;
       },
       40, std::nullopt},
  };
}

class DrainRuleTest : public testing::TestWithParam<StallCase> {};

TEST_P(DrainRuleTest, StallsOnlyAfterTheLimitWithoutProgress) {
  const StallCase& c = GetParam();
  DrainRule rule(kLimit);
  const DrainRule::Clock::time_point start{};
  std::optional<int> stalledAt;
  std::optional<int> noticedAt;
  Verdict verdict = Verdict::kDraining;
  for (int t = 0; t <= c.seconds && !stalledAt; ++t) {
    verdict = rule.Update(start + std::chrono::seconds(t), c.script(t));
    if (verdict != Verdict::kDraining)
      stalledAt = t;
    if (!noticedAt && rule.Waited() >= std::chrono::seconds(2))
      noticedAt = t;
  }
  EXPECT_EQ(stalledAt, c.stalledAt);
  EXPECT_EQ(verdict, c.verdict);
  EXPECT_EQ(noticedAt, c.noticedAt);
}

INSTANTIATE_TEST_SUITE_P(Connections,
                         DrainRuleTest,
                         testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(DrainWatch, AllowanceAndProgressBetweenReadings) {
  DrainWatch watch(std::chrono::seconds(2));
  const DrainWatch::Clock::time_point start{};
  auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  EXPECT_FALSE(watch.Update(at(0), 100, 100));
  EXPECT_FALSE(watch.Update(at(1000), 200, 100));
  EXPECT_FALSE(watch.Update(at(1999), 300, 100));
  EXPECT_TRUE(watch.Update(at(2000), 300, 100)) << "nothing acknowledged since 0 ms";
  EXPECT_FALSE(watch.Update(at(2500), 300, 150)) << "any acknowledgement is progress";
  watch.SetAllowance(200);
  EXPECT_FALSE(watch.Update(at(9000), 350, 150)) << "within the allowance nothing waits";
  EXPECT_FALSE(watch.Update(at(10999), 351, 150));
  EXPECT_TRUE(watch.Update(at(11000), 351, 150)) << "waiting since 9000 ms";
  EXPECT_EQ(watch.waited(), std::chrono::milliseconds(2000));
  EXPECT_FALSE(watch.Update(at(11500), 352, 151));
  EXPECT_EQ(watch.waited(), DrainWatch::Clock::duration::zero()) << "it moved";
}

}  // namespace
