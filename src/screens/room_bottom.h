// RoomBottom: the room window's bottom bar: the microphone and camera switches, the
// class clock's text, and the start and stop buttons. It answers the room's start and
// end reports by swapping the buttons. UI thread only; listens to VirtualRoom as
// "RoomBottom" once built. The message box is the room window's (borrowed).
#pragma once

#include <functional>

#include "room/room_window.h"
#include "screens/room_screen_services.h"
#include "screens/screen_kit.h"
#include "service/virtual_room.h"

namespace UIControl {
class ButtonControl;
class TextControl;
}  // namespace UIControl

class RoomBottom : public IRoomEvent {
 public:
  static constexpr char kHandlerName[] = "RoomBottom";

  // `askStop` runs the stop question (3 buttons); `onStopConfirmed` and
  // `onRestart` are what "确定下课" and "重新上课" do.
  RoomBottom(const RoomScreenServices& services, IRoomMessageBox& box);
  ~RoomBottom() override;
  RoomBottom(const RoomBottom&) = delete;
  RoomBottom& operator=(const RoomBottom&) = delete;

  // Builds the bar into `parent` and listens to the room.
  void Build(UIControl::UIControlBase* parent);

  // The stop question; its answer (1 "确定下课", 2 "重新上课", 3 "取消"), already acted
  // upon: 1 runs the controller's EndClass, 2 ends the process at once with 1.
  // `disableStop`: the stop button is disabled before EndClass (the stop button's way).
  int AskStop(bool disableStop);

  // Back to the state before the class: both switches on, start shown and enabled,
  // stop hidden.
  void Reset();
  // The camera switch shows `on` (the controller switched the camera itself).
  void ShowCameraSwitch(bool on);

  // IRoomEvent: start and end replies swap the buttons.
  void OnFinish(VirtualRoom* room, int kind, int code, const std::string& message) override;

  bool micOn() const { return micOn_; }
  bool cameraOn() const { return cameraOn_; }
  UIControl::ButtonControl* startButton() const { return start_.get(); }
  UIControl::ButtonControl* stopButton() const { return stop_.get(); }
  UIControl::ButtonControl* micSwitch() const { return mic_.get(); }
  UIControl::ButtonControl* cameraSwitch() const { return camera_.get(); }
  UIControl::TextControl* clockText() const { return time_.get(); }

  // The switches' clicks (also performed by Reset).
  void ClickMicSwitch();
  void ClickCameraSwitch();

 private:
  int OnClick(UIControl::UIControlBase* control);
  void ShowSwitch(UIControl::ButtonControl* button, const char* picture);

  RoomScreenServices services_;
  IRoomMessageBox& box_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::UIControlBase> bkg_;
  RefPtr<UIControl::ButtonControl> mic_;
  RefPtr<UIControl::ButtonControl> camera_;
  RefPtr<UIControl::TextControl> time_;
  RefPtr<UIControl::ButtonControl> start_;
  RefPtr<UIControl::ButtonControl> stop_;
  bool micOn_ = true;
  bool cameraOn_ = true;
  bool listening_ = false;
};
