// UIRoomMain: the room process's window (1020 × 680): the title bar, the class-mode
// area on the left (TopModalSelect), the bottom bar (RoomBottom), the right column
// (RoomRight), the network-error tip, the stream tip (shown while the publisher
// reconnects), the class clock and the room's timers. It is the room controller's
// window and the owner of the controller's message boxes.
//
// UI thread only. Listens to VirtualRoom and the presentation manager as "UIRoomMain"
// once built. Timers at the timer service: 4560 the clock (1 s), 4561 the tip (3 s),
// 4562 the sync report (60 s, started by the controller).
#pragma once

#include <memory>
#include <string>

#include "presentation/ppt_manager.h"
#include "room/room_window.h"
#include "screens/room_bottom.h"
#include "screens/room_right.h"
#include "screens/room_screen_services.h"
#include "screens/room_timer.h"
#include "screens/screen_kit.h"
#include "screens/top_modal_select.h"
#include "service/virtual_room.h"
#include "uitoolkit/host_window.h"

namespace UIControl {
class ImageControl;
class TextControl;
}  // namespace UIControl

class UIRoomMain : public IRoomWindow,
                   public IRoomMessageBox,
                   public IRoomEvent,
                   public DefaultPptManagerEvent,
                   public UIControl::IHostMessageFilter {
 public:
  static constexpr char kHandlerName[] = "UIRoomMain";
  static constexpr UIControl::WParam kClockTimer = 4560;
  static constexpr UIControl::WParam kTipTimer = 4561;
  static constexpr UIControl::WParam kSyncTimer = 4562;
  static constexpr int kWidth = 1020;
  static constexpr int kHeight = 680;

  explicit UIRoomMain(const RoomScreenServices& services);
  ~UIRoomMain() override;
  UIRoomMain(const UIRoomMain&) = delete;
  UIRoomMain& operator=(const UIRoomMain&) = delete;

  // IRoomWindow
  void Build() override;
  void Show() override;
  void SetTitle(const std::string& title) override;
  void SetLessonStart(long long startTime) override;
  void StartSyncTimer() override;
  void StopSyncTimer() override;
  void ResetAfterClass() override;
  void ShowStaticDesktopPreview(bool on) override;
  void ShowCameraSwitch(bool on) override;
  void ShowStreamTip(bool on) override;

  // IRoomMessageBox: the program's message box over this window.
  int Show(const std::string& title,
           const std::string& text,
           int buttonCount,
           const std::string& button1,
           const std::string& button2,
           const std::string& button3) override;

  // IRoomEvent
  void OnFinish(VirtualRoom* room, int kind, int code, const std::string& message) override;
  // IPptManagerEvent: fewer lesson pictures than the lesson has.
  void OnPptPreLoadFinish(PptManager* manager, int requested, int loaded) override;
  void OnPptConvertFailed(PptManager* manager, const std::string& message) override;
  // IHostMessageFilter: the timers, presses and the arrow keys.
  int FilterMessage(UIControl::WindowHandle window,
                    std::uint32_t message,
                    UIControl::WParam wparam,
                    UIControl::LParam lparam) override;

  // One tick of the class clock (timer 4560).
  void TickClock();
  void ShowNetworkTip();
  void HideNetworkTip();

  bool built() const { return built_; }
  UIControl::HostWindow& window() { return window_; }
  TopModalSelect& modeArea() { return select_; }
  RoomBottom& bottom() { return bottom_; }
  RoomRight& right() { return right_; }
  UIControl::ImageControl* networkTip() const { return tip_.get(); }
  UIControl::ImageControl* streamTip() const { return streamTip_.get(); }
  UIControl::TextControl* titleText() const { return title_.get(); }
  long long lessonStart() const { return lessonStart_; }
  long long classStart() const { return classStart_; }
  unsigned syncFailures() const { return syncFailures_; }
  bool clockRunning() const { return clock_.running(); }
  bool syncRunning() const { return sync_.running(); }

 private:
  int OnClick(UIControl::UIControlBase* control);
  void StopClock();

  RoomScreenServices services_;
  UIControl::HostWindow window_;
  TopModalSelect select_;
  RoomBottom bottom_;
  RoomRight right_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::TextControl> title_;
  RefPtr<UIControl::ImageControl> tip_;
  RefPtr<UIControl::ImageControl> streamTip_;
  RoomTimer clock_;
  RoomTimer tipTimer_;
  RoomTimer sync_;
  bool built_ = false;
  bool listening_ = false;
  long long lessonStart_ = 0;
  long long classStart_ = 0;
  unsigned syncFailures_ = 0;
};
