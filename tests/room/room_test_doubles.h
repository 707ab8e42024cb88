// Recording doubles of the room window, the message box and the process control, and
// a way to run the test thread's loop until something happened.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "room/process_control.h"
#include "room/room_window.h"
#include "support/run_loop.h"

class RecordingRoomWindow : public IRoomWindow {
 public:
  // `sync` runs at every tick of the (test-shortened) sync timer.
  explicit RecordingRoomWindow(
      std::function<void()> sync = {},
      std::chrono::milliseconds syncPeriod = std::chrono::milliseconds(300));

  void Build() override { calls.push_back("Build"); }
  void Show() override { calls.push_back("Show"); }
  void SetTitle(const std::string& title) override { calls.push_back("SetTitle:" + title); }
  void SetLessonStart(long long startTime) override {
    calls.push_back("SetLessonStart:" + std::to_string(startTime));
  }
  void StartSyncTimer() override;
  void StopSyncTimer() override;
  void ResetAfterClass() override { calls.push_back("ResetAfterClass"); }
  void ShowStaticDesktopPreview(bool on) override {
    calls.push_back(on ? "StaticPreview:on" : "StaticPreview:off");
  }
  void ShowCameraSwitch(bool on) override {
    calls.push_back(on ? "CameraSwitch:on" : "CameraSwitch:off");
  }
  void ShowStreamTip(bool on) override { calls.push_back(on ? "StreamTip:on" : "StreamTip:off"); }

  bool Called(const std::string& call) const;
  int syncTicks = 0;
  std::vector<std::string> calls;

 private:
  std::function<void()> sync_;
  std::chrono::milliseconds syncPeriod_;
  platform::MessageWindow timer_;
};

class RecordingMessageBox : public IRoomMessageBox {
 public:
  struct Box {
    std::string title, text;
    int buttons;
    std::string button1, button2;
  };
  int Show(const std::string& title,
           const std::string& text,
           int buttonCount,
           const std::string& button1,
           const std::string& button2,
           const std::string& button3) override;

  std::function<void()> onShow;  // runs inside Show, before it returns
  std::vector<Box> boxes;
};

struct RecordingProcess {
  std::vector<int> exits;
  std::vector<std::chrono::milliseconds> waits;
  // The order in which waits and exits happened: "wait:2000", "exit:1".
  std::vector<std::string> events;
  ProcessControl Control();
};
