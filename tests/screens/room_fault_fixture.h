// Fixture of the faults met during a class given from the room window on the real room
// controller: the room client's time-outs shortened as the sync timer is (a reply that
// moves nothing for a second is a network failure), every report's outcome recorded
// with whether the network tip showed after it, the controller's boxes answered with
// real clicks and kept, and what must survive a fault: the settings file byte for
// byte, a recording that decodes with rising timestamps, no process left behind.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "room_class_fixture.h"
#include "service/virtual_room.h"

namespace screens::testing {

// The outcome of each report, heard after the room window has handled it.
class ReportWatch : public IRoomEvent {
 public:
  struct Outcome {
    int kind;
    int code;
    bool tipShown;
  };
  explicit ReportWatch(std::function<bool()> tipShown) : tipShown_(std::move(tipShown)) {}
  void OnFinish(VirtualRoom*, int kind, int code, const std::string&) override {
    outcomes.push_back({kind, code, tipShown_()});
  }
  // The codes of `kind`'s outcomes, in order.
  std::vector<int> Codes(int kind) const;
  std::vector<Outcome> outcomes;

 private:
  std::function<bool()> tipShown_;
};

class RoomFaultTest : public RoomClassTest {
 protected:
  static constexpr char kWatchName[] = "faultwatch";  // heard after "UIRoomMain"

  void SetUp() override;
  void TearDown() override;

  // Enters lesson 1004 with the window's own boxes watched, picks the desktop mode and
  // starts the class; returns once the recording holds a second.
  void StartDesktopClass();
  bool TipShown();
  // The class ended through the window's stop button and its box; waits for the end
  // reply's process end.
  void StopClassFromTheWindow();

  // What must be kept. Takes the settings file's bytes (after entering: the controller
  // writes the device choices it made) and the test's children.
  void KeepState();
  // The settings file as it was; no child process of the test that was not there
  // before; the recording decodes, its video and sound timestamps rise, and its video
  // covers at least `seconds` (negative: nothing was published).
  void ExpectNothingLost(double seconds);

  using Clock = std::chrono::steady_clock;
  static double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  WatchedBox box_{[this] { return room_.get(); }};
  ReportWatch watch_{[this] { return TipShown(); }};
  std::string settings_;
  bool settingsExisted_ = false;
  std::set<std::string> children_;
};

// "pid:name" of every process whose parent is this one.
std::set<std::string> ChildProcesses();

}  // namespace screens::testing
