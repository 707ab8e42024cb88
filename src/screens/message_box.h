// MsgBox: the program's one message box: a modal dialog with a title, a text and one to
// three buttons. Every question and warning of the screens and of the room controller
// goes through it. The owner window (or, without one, the window that is active) is
// disabled while the box runs and enabled and activated again when it closes.
// UI thread only (it runs a nested loop of the thread's MessageLoop). A MsgBox is
// constructed by the caller, shown once and destroyed; Show does all three.
#pragma once

#include <string>

#include "screens/screen_kit.h"
#include "uitoolkit/host_window.h"

// The box that tells the teacher a choice could not be written to the settings file (a
// configuration folder that is read-only or full): "设置无法保存：" followed by what is
// not kept. One "确定" button.
void ShowSettingsNotSavedBox(UIControl::HostWindowBase* owner, const std::string& what);

class MsgBox {
 public:
  enum Result { kFirst = 1, kSecond = 2, kThird = 3 };

  // Runs the box over `owner` (may be null). `buttonCount` is clamped to 1..3; texts of
  // buttons beyond the count are ignored. Returns 1 for the first button, 2 for the
  // second and for a close request of the window manager, 3 for the third; -1 when no
  // window could be opened.
  static int Show(UIControl::HostWindowBase* owner,
                  const std::string& title,
                  const std::string& text,
                  int buttonCount,
                  const std::string& button1,
                  const std::string& button2 = "",
                  const std::string& button3 = "");

  // The x offset of the first button: the row of 100-pixel buttons with 10-pixel gaps
  // is centred in the box (190, 135 or 80).
  static int FirstButtonLeft(int buttonCount);
  static int ClampButtonCount(int buttonCount);

  MsgBox();
  ~MsgBox();
  MsgBox(const MsgBox&) = delete;
  MsgBox& operator=(const MsgBox&) = delete;

  int Run(UIControl::WindowHandle owner,
          const std::string& title,
          const std::string& text,
          int buttonCount,
          const std::string& button1,
          const std::string& button2,
          const std::string& button3);

 private:
  void Build(const std::string& title,
             const std::string& text,
             int buttonCount,
             const std::string& button1,
             const std::string& button2,
             const std::string& button3);

  UIControl::HostDialog dialog_;
  RefPtr<screens::ControlEvents> events_;
  std::unique_ptr<UIControl::IHostMessageFilter> closeFilter_;
};
