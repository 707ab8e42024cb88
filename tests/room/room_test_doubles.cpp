/*
 * Keeps what the room code asks of its window, message box and process in vectors that a test
 * reads afterwards. The sync timer is a real one: StartSyncTimer arms it, and its ticks come
 * through the message loop, so the test thread must run that loop for syncTicks to grow. The
 * process functions only record and return at once, so code after an exit goes on running.
 */
#include "room_test_doubles.h"

#include <algorithm>

RecordingRoomWindow::RecordingRoomWindow(std::function<void()> sync,
                                         std::chrono::milliseconds syncPeriod)
    : sync_(std::move(sync)),
      syncPeriod_(syncPeriod),
      timer_([this](std::uint32_t id, platform::WParam, platform::LParam) -> platform::LResult {
        if (id == platform::kWmTimer) {
          ++syncTicks;
          if (sync_)
            sync_();
        }
        return 0;
      }) {}

void RecordingRoomWindow::StartSyncTimer() {
  calls.push_back("StartSyncTimer");
  timer_.SetTimer(1, syncPeriod_);
}

void RecordingRoomWindow::StopSyncTimer() {
  calls.push_back("StopSyncTimer");
  timer_.KillTimer(1);
}

bool RecordingRoomWindow::Called(const std::string& call) const {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

int RecordingMessageBox::Show(const std::string& title,
                              const std::string& text,
                              int buttonCount,
                              const std::string& button1,
                              const std::string& button2,
                              const std::string&) {
  // Recorded before onShow runs, so the callback already finds this box in `boxes`; the third
  // button's text is not kept.
  boxes.push_back(Box{title, text, buttonCount, button1, button2});
  if (onShow)
    onShow();
  return 1;
}

ProcessControl RecordingProcess::Control() {
  ProcessControl control;
  control.wait = [this](std::chrono::milliseconds duration) {
    waits.push_back(duration);
    events.push_back("wait:" + std::to_string(duration.count()));
  };
  control.exit = [this](int code) {
    exits.push_back(code);
    events.push_back("exit:" + std::to_string(code));
  };
  return control;
}
