// The service's end-of-class codes in a sync reply, during a class given from the room
// window on the real room controller: the controller's box opens over the room window
// as the window's own message box, a real click answers it, and the class ends (13, 14,
// 15: the end is reported, the process ends 2 s after the reply) or the process ends at
// once without a report (20), so the class can be entered again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "room_class_fixture.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;

struct SyncCase {
  int code;
  const char* box;  // title|text|buttons|button
  bool reportsEnd;
};

class RoomSyncCodeTest : public RoomClassTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(RoomSyncCodeTest, CodeInASyncReplyIsAnsweredInTheWindowsBoxAndEndsTheClass) {
  const SyncCase& c = GetParam();
  WatchedBox box([this] { return room_.get(); });
  Enter(EntranceBody(), &box);
  room_->modeArea().SelectClassMode(2);
  StartClass();
  ASSERT_TRUE(room_->syncRunning());

  // The next sync (every 200 ms here) carries the code; the one button answers it.
  auto answer = AnswerNextBox(1, 0);
  ASSERT_TRUE(service().SetScenario("sync", "code", std::to_string(c.code)));
  EXPECT_EQ(WaitChild(*answer, 30s), 0);
  ASSERT_TRUE(RunUntil([&] { return !box.answers.empty(); }));
  EXPECT_EQ(box.shown, std::vector<std::string>{c.box});
  EXPECT_EQ(box.answers, std::vector<int>{1});
  EXPECT_TRUE(RunUntil([&] { return Logged("heartbeat-code=" + std::to_string(c.code)); }));
  // The window's clock stopped with the code.
  EXPECT_FALSE(room_->clockRunning());
  EXPECT_EQ(room_->classStart(), 0);

  if (c.reportsEnd) {
    ASSERT_TRUE(RunUntil([&] { return events_.size() == 2; }, 15s));
    EXPECT_EQ(events_, (std::vector<std::string>{"wait:2000", "exit:1"}));
    EXPECT_TRUE(RunUntil([&] { return Logged("endclass succ"); }));
    EXPECT_EQ(RequestCount("/web/tool/control/end"), 1);
    EXPECT_FALSE(room_->window().IsWindowVisible());
    EXPECT_FALSE(room_->syncRunning());
  } else {
    ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }));
    EXPECT_EQ(events_, std::vector<std::string>{"exit:1"});
    // The room client sends one request after the other: once a later sync has
    // arrived, an end report queued with the box would have arrived too.
    int syncs = RequestCount("/web/tool/control/sync");
    ASSERT_TRUE(RunUntil([&] { return RequestCount("/web/tool/control/sync") > syncs; }));
    EXPECT_EQ(RequestCount("/web/tool/control/end"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes,
    RoomSyncCodeTest,
    ::testing::Values(
        SyncCase{13,
                 "直播上课断开了|由于网络不稳定或者断开超过20分钟，导致上课中断，请结束上课|1|"
                 "结束上课",
                 true},
        SyncCase{14, "直播已结束|该上课已经结束了，请关闭直播窗口|1|关闭直播", true},
        SyncCase{15, "直播被管理员中断|该直播已被管理员中断，请关闭直播窗口|1|关闭直播", true},
        SyncCase{20, "直播上课断开了|由于网络不稳定或者断开，导致上课中断，请重新上课|1|重新上课",
                 false}),
    [](const ::testing::TestParamInfo<SyncCase>& info) {
      return "Code" + std::to_string(info.param.code);
    });

}  // namespace
}  // namespace screens::testing
