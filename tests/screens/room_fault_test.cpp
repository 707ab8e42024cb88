// Faults during a class given from the room window on the real room controller, the
// local course service and a private RTMP server: what the teacher sees, within what
// time the class recovers or ends, and that nothing is lost on the way.
#include <gtest/gtest.h>

#include <cstdio>

#include "room_fault_fixture.h"
#include "screens/screen_kit.h"
#include "support/silent_peer.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/host_window.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;

int NegativeSyncs(const ReportWatch& watch, std::size_t from) {
  int count = 0;
  for (std::size_t i = from; i < watch.outcomes.size(); ++i)
    count += watch.outcomes[i].kind == kRoomSync && watch.outcomes[i].code < 0;
  return count;
}

// The sync outcomes from `from` on: the first failures show no tip, the third does.
void ExpectTipAtTheThirdFailure(const ReportWatch& watch, std::size_t from, int code) {
  std::vector<bool> tips;
  for (std::size_t i = from; i < watch.outcomes.size() && tips.size() < 3; ++i) {
    const auto& outcome = watch.outcomes[i];
    if (outcome.kind != kRoomSync || outcome.code == 0)
      continue;
    EXPECT_EQ(outcome.code, code);
    tips.push_back(outcome.tipShown);
  }
  EXPECT_EQ(tips, (std::vector<bool>{false, false, true}));
}

bool SyncSucceededSince(const ReportWatch& watch, std::size_t from) {
  for (std::size_t i = from; i < watch.outcomes.size(); ++i)
    if (watch.outcomes[i].kind == kRoomSync && watch.outcomes[i].code == 0)
      return true;
  return false;
}

// The course service ends mid-class and comes back: the syncs fail and the network tip
// shows at the third failure while the class goes on being published; once the
// service answers again the syncs succeed, and a second outage again needs three
// failures before the tip.
TEST_F(RoomFaultTest, CourseServiceStoppedMidClassShowsTheTipAndTheClassGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartDesktopClass());
  ASSERT_TRUE(RunUntil([&] { return SyncSucceededSince(watch_, 0); }, 10s));

  for (int outage = 1; outage <= 2; ++outage) {
    const std::size_t from = watch_.outcomes.size();
    const double recorded = RecordedSeconds();
    service().Stop();
    const auto stoppedAt = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return TipShown(); }, 15s)) << "outage " << outage;
    const double tipAfter = Since(stoppedAt);
    ExpectTipAtTheThirdFailure(watch_, from, kRoomCodeNetworkLost);
    // Publishing goes on without the service; no box, the process stays.
    ASSERT_TRUE(RunUntil([&] { return RecordedSeconds() >= recorded + 3; }, 30s)) << rtmp_->Logs();
    EXPECT_TRUE(drive_->classStarted());
    EXPECT_TRUE(box_.shown.empty());
    EXPECT_TRUE(events_.empty());
    EXPECT_GE(NegativeSyncs(watch_, from), 3);

    const std::size_t back = watch_.outcomes.size();
    ASSERT_TRUE(service().Restart());
    const auto restartedAt = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return SyncSucceededSince(watch_, back); }, 15s));
    const double syncAfter = Since(restartedAt);
    EXPECT_EQ(room_->syncFailures(), 0u);
    std::printf("outage %d: tip %.2f s after the stop; a sync succeeded %.2f s after the restart\n",
                outage, tipAfter, syncAfter);
    EXPECT_LE(tipAfter, 15.0);
    // The tip hides on its own (3 s) before the next outage.
    ASSERT_TRUE(RunUntil([&] { return !TipShown(); }, 10s));
  }

  ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
  EXPECT_TRUE(RunUntil([&] { return Logged("endclass succ"); }));
  EXPECT_TRUE(box_.shown.empty());
  ExpectNothingLost(6);
}

// A push address of librtmp's HTTP tunnel (rtmpt://) on a host that accepts and never
// answers: the address is refused, so the class does not go on reaching nobody. The
// publishing box shows at once and the process is ended; "确定下课" afterwards returns
// at once instead of waiting for a publishing thread held by the silent host.
TEST_F(RoomFaultTest, ATunnelPushAddressOnASilentHostShowsTheBoxAndTheClassStillEndsAtOnce) {
  SilentPeer peer;
  std::string body = EntranceBody();
  const std::string push = rtmp_->StreamUrl("class");
  body.replace(body.find(push), push.size(),
               "rtmpt://127.0.0.1:" + std::to_string(peer.port()) + "/live/class");
  ASSERT_NO_FATAL_FAILURE(Enter(body, &box_));
  KeepState();
  room_->modeArea().SelectClassMode(2);
  auto failureAnswer = AnswerNextBox(1, 0);
  const auto startedAt = Clock::now();
  ASSERT_NO_FATAL_FAILURE(StartClass());
  ASSERT_TRUE(RunUntil([&] { return !box_.shown.empty(); }, 30s));
  const double boxAfter = std::chrono::duration<double>(box_.shownAt[0] - startedAt).count();
  EXPECT_EQ(WaitChild(*failureAnswer, 30s), 0);
  EXPECT_EQ(box_.shown, std::vector<std::string>{
                            "直播上课断开了(推流失败)|由于网络不稳定或者断开，导致上课中断，"
                            "请重新上课|1|重新上课"});
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 10s));
  EXPECT_EQ(events_, std::vector<std::string>{"exit:1"});
  EXPECT_TRUE(RunUntil([&] { return Logged("OnRtmpSendFailed"); }));
  EXPECT_EQ(peer.accepted(), 0) << "the refused address was connected to";
  EXPECT_LE(boxAfter, 15.0);

  auto answer = AnswerNextBox(3, 0);  // "确定下课"
  const auto clickedAt = Clock::now();
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer, 30s), 0);
  ASSERT_TRUE(RunUntil([&] { return !drive_->classStarted(); }, 30s));
  const double endedAfter = Since(clickedAt);
  std::printf("the box %.2f s after the start; the class ended %.2f s after the stop button\n",
              boxAfter, endedAfter);
  EXPECT_LE(endedAfter, 10.0);
  ASSERT_TRUE(RunUntil([&] { return events_.size() == 3; }, 20s));
  EXPECT_EQ(events_, (std::vector<std::string>{"exit:1", "wait:2000", "exit:1"}));
  ExpectNothingLost(-1);
}

// A report the service answers slowly (past the client's limits: four attempts that
// each move nothing for a second), with HTTP 500, or with a body that is not JSON.
struct ReportFault {
  const char* name;
  const char* kind;  // the scenario kind of the report
  const char* action;
  const char* value;
  int count;        // replies that misbehave
  int code;         // the outcome the room client reports
  const char* box;  // "title|text|buttons|button1" the teacher sees, or "" for none
};

void PrintTo(const ReportFault& c, std::ostream* os) {
  *os << c.kind << " " << c.action << " " << c.value << " ×" << c.count;
}

class ReportFaultTest : public RoomFaultTest, public ::testing::WithParamInterface<ReportFault> {
 protected:
  void Arm() {
    const ReportFault& c = GetParam();
    ASSERT_TRUE(service().SetScenario(c.kind, c.action, c.value, c.count));
  }
  double BoxAfter(Clock::time_point start) const {
    return box_.shownAt.empty() ? -1
                                : std::chrono::duration<double>(box_.shownAt[0] - start).count();
  }
  void Report(const char* what, double seconds) {
    std::printf("%s %s: %s after %.2f s\n", GetParam().kind, GetParam().name, what, seconds);
  }
};

TEST_P(ReportFaultTest, TeacherIsToldAndTheClassGoesOnOrEndsCleanly) {
  const ReportFault& c = GetParam();
  const std::string kind = c.kind;
  const std::vector<std::string> boxes =
      *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{};

  if (kind == "entrance") {
    // The room cannot be entered: the box, then the process ends so that the course
    // list comes back.
    room_ = std::make_unique<UIRoomMain>(MakeRoomServices(drive_.get()));
    drive_->SetRoomUi(room_.get(), &box_);
    drive_->Init();
    KeepState();
    ASSERT_NO_FATAL_FAILURE(Arm());
    auto answer = AnswerNextBox(2, 0);
    const auto sentAt = Clock::now();
    ASSERT_TRUE(drive_->EnterRoom("1004", "201"));
    ASSERT_TRUE(RunUntil([&] { return !box_.shown.empty(); }, 30s));
    const double boxAfter = BoxAfter(sentAt);
    Report("box", boxAfter);
    EXPECT_LE(boxAfter, 15.0);
    EXPECT_EQ(WaitChild(*answer, 30s), 0);
    ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 10s));
    EXPECT_EQ(events_, std::vector<std::string>{"exit:1"});
    EXPECT_EQ(box_.shown, boxes);
    EXPECT_TRUE(RunUntil([&] {
      return Logged(c.code == kRoomCodeNetworkLost ? std::string("heartbeat neterror")
                                                   : "enterroom-code=" + std::to_string(c.code));
    }));
    ExpectNothingLost(-1);
    return;
  }

  if (kind == "start") {
    // The class does not start and the teacher is told; a second click starts it.
    ASSERT_NO_FATAL_FAILURE(Enter(EntranceBody(), &box_));
    KeepState();
    room_->modeArea().SelectClassMode(2);
    ASSERT_TRUE(RunUntil([&] { return room_->bottom().startButton()->IsEnabled(); }));
    ASSERT_NO_FATAL_FAILURE(Arm());
    auto answer = AnswerNextBox(2, 0);
    const auto clickedAt = Clock::now();
    ASSERT_TRUE(Clicked("roombottom_start"));
    ASSERT_TRUE(RunUntil([&] { return !box_.shown.empty(); }, 30s));
    const double boxAfter = BoxAfter(clickedAt);
    Report("box", boxAfter);
    EXPECT_LE(boxAfter, 15.0);
    EXPECT_EQ(WaitChild(*answer, 30s), 0);
    EXPECT_EQ(box_.shown, boxes);
    EXPECT_FALSE(drive_->classStarted());
    EXPECT_NE(drive_->rtmp().state(), StageControl::kRunning);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(room_->window().IsWindowVisible());
    ASSERT_NO_FATAL_FAILURE(StartClass());
    ASSERT_TRUE(WaitRecorded(2.0)) << rtmp_->Logs();
    ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
    EXPECT_EQ(box_.shown, boxes);
    ExpectNothingLost(2);
    return;
  }

  ASSERT_NO_FATAL_FAILURE(StartDesktopClass());
  ASSERT_TRUE(RunUntil([&] { return SyncSucceededSince(watch_, 0); }, 10s));

  if (kind == "sync") {
    // Three failed syncs in a row: the tip; the class goes on and the next sync succeeds.
    const std::size_t from = watch_.outcomes.size();
    ASSERT_NO_FATAL_FAILURE(Arm());
    const auto armedAt = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return TipShown(); }, 30s));
    Report("tip", Since(armedAt));
    EXPECT_LE(Since(armedAt), 20.0);
    ExpectTipAtTheThirdFailure(watch_, from, c.code);
    const std::size_t after = watch_.outcomes.size();
    ASSERT_TRUE(RunUntil([&] { return SyncSucceededSince(watch_, after); }, 15s));
    Report("a sync succeeded", Since(armedAt));
    EXPECT_TRUE(drive_->classStarted());
    EXPECT_TRUE(events_.empty());
    const double recorded = RecordedSeconds();
    ASSERT_TRUE(RunUntil([&] { return RecordedSeconds() >= recorded + 1; }, 20s));
    ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
    EXPECT_EQ(box_.shown, boxes);
    ExpectNothingLost(recorded + 1);
    return;
  }

  ASSERT_EQ(kind, "end");
  const double recorded = RecordedSeconds();
  ASSERT_NO_FATAL_FAILURE(Arm());
  auto answer = AnswerNextBox(3, 0);  // "确定下课"
  const auto clickedAt = Clock::now();
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer, 30s), 0);
  if (c.code != kRoomCodeNetworkLost) {
    // Whatever the reply says, the class is over: the process ends 2 s later.
    ASSERT_TRUE(RunUntil([&] { return events_.size() == 2; }, 30s));
    Report("process end", Since(clickedAt));
    EXPECT_LE(Since(clickedAt), 15.0);
    EXPECT_EQ(events_, (std::vector<std::string>{"wait:2000", "exit:1"}));
    EXPECT_TRUE(RunUntil([&] { return Logged("endclass succ"); }));
  } else {
    // The end report never got through: the room window comes back with the box, and
    // the teacher closes the room.
    auto ok = AnswerNextBox(1, 0);
    ASSERT_TRUE(RunUntil([&] { return !box_.shown.empty(); }, 30s));
    const double boxAfter = BoxAfter(clickedAt);
    Report("box", boxAfter);
    EXPECT_LE(boxAfter, 15.0);
    EXPECT_EQ(WaitChild(*ok, 30s), 0);
    EXPECT_TRUE(room_->window().IsWindowVisible());
    EXPECT_TRUE(RunUntil([&] { return Logged("heartbeat neterror"); }));
    EXPECT_TRUE(events_.empty());
    auto close = AnswerNextBox(3, 0);
    ASSERT_TRUE(Clicked("closebtn"));
    EXPECT_EQ(WaitChild(*close, 30s), 0);
    ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 20s));
    EXPECT_EQ(events_.back(), "exit:1");
  }
  EXPECT_EQ(box_.shown, boxes);
  EXPECT_FALSE(drive_->classStarted());
  ExpectNothingLost(recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Reports,
    ReportFaultTest,
    ::testing::Values(ReportFault{"Slow", "entrance", "delay", "2500", 4, kRoomCodeNetworkLost,
                                  "上课失败|网络连接失败，请检查网络后重试|2|确定"},
                      ReportFault{"Http500", "entrance", "http", "500", 1, kRoomCodeFailed,
                                  "上课失败|服务器应答异常，请稍后重试|2|确定"},
                      ReportFault{"NotJson", "entrance", "invalid", "", 1, kRoomCodeBadReply,
                                  "上课失败|服务器应答异常，请稍后重试|2|确定"},
                      ReportFault{"Slow", "start", "delay", "2500", 4, kRoomCodeNetworkLost,
                                  "上课失败|网络连接失败，请检查网络后重试|2|确定"},
                      ReportFault{"Http500", "start", "http", "500", 1, kRoomCodeFailed,
                                  "上课失败|服务器应答异常，请稍后重试|2|确定"},
                      ReportFault{"NotJson", "start", "invalid", "", 1, kRoomCodeBadReply,
                                  "上课失败|服务器应答异常，请稍后重试|2|确定"},
                      // Only the first lost sync is sent four times: the count of re-sends stays at
                      // three until a reply arrives, so the next two are lost at their first try.
                      ReportFault{"Slow", "sync", "delay", "2500", 6, kRoomCodeNetworkLost, ""},
                      ReportFault{"Http500", "sync", "http", "500", 3, kRoomCodeFailed, ""},
                      ReportFault{"NotJson", "sync", "invalid", "", 3, kRoomCodeBadReply, ""},
                      ReportFault{"Slow", "end", "delay", "2500", 4, kRoomCodeNetworkLost,
                                  "下课失败|网络连接失败，请检查网络后重试|1|确定"},
                      ReportFault{"Http500", "end", "http", "500", 1, kRoomCodeFailed, ""},
                      ReportFault{"NotJson", "end", "invalid", "", 1, kRoomCodeBadReply, ""}),
    [](const ::testing::TestParamInfo<ReportFault>& info) {
      return std::string(info.param.kind) + info.param.name;
    });

}  // namespace
}  // namespace screens::testing
