/*
 * Builds the room window over clients of the local course service and drives it with real mouse
 * input. SetUp makes the user, room client and presentation manager; OpenWindow hands them to the
 * window through MakeRoomServices and returns once its position has settled. Screen coordinates
 * are computed from that position, so a drag needs an open, settled window.
 */
#include "room_window_fixture.h"

#include <algorithm>

#include "media/stage/capture_timer.h"
#include "screens/message_box.h"
#include "service/service_setup.h"
#include "uitoolkit/drawable_control.h"

namespace screens::testing {

int RecordingRoomControl::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void RoomWindowTest::SetUp() {
  ScreensTest::SetUp();
  ServiceSetup setup = LoadServiceSetup();
  roomUser_ = std::make_unique<UserManager>(setup);
  roomUser_->SetAccount(CourseServiceFixture::kDemoAccount);
  roomUser_->SetToken(service().LoginToken());
  roomUser_->SetMemberName("王老师");
  room_client_ = std::make_unique<VirtualRoom>(setup, *roomUser_);
  room_client_->SetLessonId("1001");
  ppt_ = std::make_unique<PptManager>(home_->Sub("cache"));
  ppt_->SetPageSize(640, 360);
}

void RoomWindowTest::TearDown() {
  // The window goes first because it was given raw pointers to the three objects below; the room
  // client goes before the user it was built on.
  room_.reset();
  ppt_.reset();
  room_client_.reset();
  roomUser_.reset();
  ScreensTest::TearDown();
}

RoomScreenServices RoomWindowTest::MakeRoomServices(IRoomControl* drive) {
  RoomScreenServices services;
  services.drive = drive ? drive : &control_;
  services.room = room_client_.get();
  services.user = roomUser_.get();
  services.presentations = ppt_.get();
  services.timer = &ProcessCaptureTimer();
  services.now = [this] { return clock_.now; };
  services.tickMs = [this] { return tick_.load(); };
  // Only records the code, so the test process survives and a test can check endedWith_.
  services.endProcess = [this](int code) { endedWith_.push_back(code); };
  services.syncIntervalMs = 200;
  services.tipMs = 3000;
  return services;
}

void RoomWindowTest::OpenWindow(IRoomControl* drive) {
  room_ = std::make_unique<UIRoomMain>(MakeRoomServices(drive));
  room_->Build();
  ASSERT_TRUE(room_->window().IsWindow());
  room_->Show();
  ASSERT_TRUE(RunUntil([&] { return room_->window().IsWindowVisible(); }));
  WaitSettled();
}

bool RoomWindowTest::DragOnPage(UIControl::Point from, UIControl::Point to) {
  UIControl::Rect screen = room_->window().GetScreenRect();
  UIControl::Rect page = room_->modeArea().drawingSurface()->GetRect();
  auto x = [&](int v) { return std::to_string(screen.left + page.left + v); };
  auto y = [&](int v) { return std::to_string(screen.top + page.top + v); };
  // The pointer passes through the midpoint, so a drag yields an intermediate move: (10,10) to
  // (30,50) goes via (20,30).
  UIControl::Point mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
  return Xdo({"mousemove", x(from.x), y(from.y), "mousedown", "1", "mousemove", x(mid.x), y(mid.y),
              "mousemove", x(to.x), y(to.y), "mouseup", "1"});
}

void RoomWindowTest::WaitSettled() {
  UIControl::Rect screen = room_->window().GetScreenRect();
  // Three unchanged 100 ms rounds in a row are needed and a move resets the count. After 50
  // rounds, about 5 s, it returns without failing.
  for (int settled = 0, rounds = 0; settled < 3 && rounds < 50; ++rounds) {
    RunFor(std::chrono::milliseconds(100));
    UIControl::Rect now = room_->window().GetScreenRect();
    settled = (now.left == screen.left && now.top == screen.top) ? settled + 1 : 0;
    screen = now;
  }
}

std::unique_ptr<ChildProcess> RoomWindowTest::AnswerNextBox(int count, int index) {
  // The box is 480 × 320 with a row of 100-pixel buttons 70 px above its bottom; the
  // room window carries the same title, so the box is told apart by its size.
  int left = 1 + MsgBox::FirstButtonLeft(count) + 110 * index + 50;
  // 320 - 1 - 70 + 17 gives 266. Horizontally each index adds 110 and the 50 aims at the middle of
  // a 100-pixel button.
  int top = 320 - 1 - 70 + 17;
  return ClickWhenSettled("^朗星台直播工具$", 480, left, top);
}

}  // namespace screens::testing
