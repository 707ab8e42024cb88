// RoomRight: the room window's right column: the teacher's name, the microphone level
// meter, the camera-corner selector, the preview of the stream (live, or a still
// picture in desktop mode) and the lesson's chat page.
//
// Threads: UI thread, except OnNewSource, which runs on the microphone's delivery
// thread: it works out the level there (at most every 100 ms) and posts it to the
// window as message 13369. Listens to UserManager and VirtualRoom as "RoomRight" and to
// the controller's microphone as "RoomRightAudio" once built.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "media/stage/source_observer.h"
#include "screens/room_screen_services.h"
#include "screens/screen_kit.h"
#include "service/user_manager.h"
#include "service/virtual_room.h"
#include "uitoolkit/ui_event_handler.h"

namespace UIControl {
class ButtonControl;
class DibControl;
class DibControlAdapter;
class FillControl;
class HostWindowBase;
class ImageControl;
class TextControl;
class WebBrowserControl;
}  // namespace UIControl

class RoomRight : public DefaultLoginEvent,
                  public IRoomEvent,
                  public ISourceObserver,
                  public UIControl::IHostMessageFilter {
 public:
  static constexpr char kHandlerName[] = "RoomRight";
  static constexpr char kAudioName[] = "RoomRightAudio";
  static constexpr std::uint32_t kWmMicLevel = 13369;
  static constexpr int kMeterLeft = 115;
  static constexpr int kMeterWidth = 57;
  // Between the end of the teacher's name and the meter.
  static constexpr int kNameGap = 4;

  explicit RoomRight(const RoomScreenServices& services);
  ~RoomRight() override;
  RoomRight(const RoomRight&) = delete;
  RoomRight& operator=(const RoomRight&) = delete;

  // Builds the column into `parent`, selects corner 4, fills the name, and listens to
  // the user and the room.
  void Build(UIControl::UIControlBase* parent);
  // Once the window exists: the level meter posts to `window`; listens to the
  // microphone.
  void Attach(UIControl::WindowHandle window);
  // Stops listening to the microphone (before the window goes).
  void Detach();

  // On: the still desktop picture instead of the live preview and the default picture.
  void ShowStaticDesktopPreview(bool on);
  // The live preview shows nothing until the next picture.
  void ClearPreview();
  // The corner buttons' click: 1 lefttop, 2 righttop, 3 leftbottom, 4 rightbottom.
  void SelectCorner(int corner);
  // Loads `address` into the chat column when it is an http or https address: another
  // scheme (file:, javascript:) would open local files or run script in the column.
  bool ShowChat(const std::string& address);

  int corner() const { return corner_; }
  UIControl::TextControl* name() const { return name_.get(); }
  UIControl::FillControl* meter() const { return meter_.get(); }
  UIControl::ImageControl* cornerPanel() const { return panel_.get(); }
  UIControl::WebBrowserControl* chat() const { return chat_.get(); }
  UIControl::DibControl* livePreview() const { return live_.get(); }
  UIControl::ImageControl* desktopPreview() const { return desktop_.get(); }
  UIControl::ImageControl* defaultPreview() const { return default_.get(); }

  // ILoginEvent
  void OnLoginFinish(UserManager* manager, bool ok) override;
  void OnLogout(UserManager* manager) override;
  // IRoomEvent: the entrance brings the chat address.
  void OnFinish(VirtualRoom* room, int kind, int code, const std::string& message) override;
  // ISourceObserver, on the microphone's delivery thread.
  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // IHostMessageFilter: message 13369 (the level + 100 in lparam) moves the bar.
  int FilterMessage(UIControl::WindowHandle window,
                    std::uint32_t message,
                    UIControl::WParam wparam,
                    UIControl::LParam lparam) override;

 private:
  int OnClick(UIControl::UIControlBase* control);

  RoomScreenServices services_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::UIControlBase> owner_;
  RefPtr<UIControl::UIControlBase> head_;
  RefPtr<UIControl::TextControl> name_;
  RefPtr<UIControl::FillControl> meter_;
  RefPtr<UIControl::ButtonControl> campos_;
  RefPtr<UIControl::ImageControl> default_;
  RefPtr<UIControl::ImageControl> desktop_;
  RefPtr<UIControl::DibControl> live_;
  // Through it the controller's preview view feeds the live preview.
  std::unique_ptr<UIControl::DibControlAdapter> liveAdapter_;
  RefPtr<UIControl::WebBrowserControl> chat_;
  RefPtr<UIControl::ImageControl> panel_;
  RefPtr<UIControl::ButtonControl> corners_[4];
  int corner_ = 0;
  bool listening_ = false;
  // Delivery thread only.
  long long lastMeterTick_ = -1000;
  std::atomic<UIControl::WindowHandle> window_{0};
};
