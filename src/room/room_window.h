// IRoomWindow: what the room controller asks of the room process's window. The room
// window of the screens implements it; tests use a recording double. UI thread only.
#pragma once

#include <string>

class IRoomWindow {
 public:
  virtual ~IRoomWindow() = default;
  // Builds the window, hidden.
  virtual void Build() = 0;
  virtual void Show() = 0;
  // The lesson title, as the window's title and as the class-mode area's lesson title.
  virtual void SetTitle(const std::string& title) = 0;
  // Seconds since 1970 (UTC), as the service sends it.
  virtual void SetLessonStart(long long startTime) = 0;
  // The 60-second sync timer, whose ticks send the sync report.
  virtual void StartSyncTimer() = 0;
  virtual void StopSyncTimer() = 0;
  // After the class: the window goes back to its state before the class and hides.
  virtual void ResetAfterClass() = 0;
  // In desktop mode the window shows a still picture instead of the live preview.
  virtual void ShowStaticDesktopPreview(bool on) = 0;
  // The controller switched the camera itself (camera mode switches on a camera that
  // was off): the window's camera switch shows the camera's real state.
  virtual void ShowCameraSwitch(bool on) = 0;
  // The stream does not get through and the publisher reconnects: a tip over the
  // class-mode area while `on`, in the style of the network tip.
  virtual void ShowStreamTip(bool on) = 0;
};

// IRoomMessageBox: the program's message box as the room controller uses it (owned by
// the room window): title, text, one to three buttons; the result is 1, 2 or 3 (2 also
// for a close). UI thread only.
class IRoomMessageBox {
 public:
  virtual ~IRoomMessageBox() = default;
  virtual int Show(const std::string& title,
                   const std::string& text,
                   int buttonCount,
                   const std::string& button1,
                   const std::string& button2 = "",
                   const std::string& button3 = "") = 0;
};
