// UICourseMain: the main window of the course-list process: title bar with the
// teacher's name and the main menu, the page selector and four lesson views. It owns
// the login window and the room entry; it shows itself after each successful login and
// each ended room process, hides on logout and while a room is open, and ends the
// process when closed.
// UI thread only; listens to UserManager, CourseManager and its EnterRoomProxy as
// "UICourseMain".
#pragma once

#include <array>
#include <memory>

#include "screens/cursor_page_select.h"
#include "screens/login_wnd.h"
#include "screens/main_menu.h"
#include "screens/screen_kit.h"
#include "screens/screen_services.h"
#include "screens/ui_course_item.h"
#include "service/course_manager.h"
#include "service/enter_room_proxy.h"
#include "service/user_manager.h"
#include "uitoolkit/host_window.h"

namespace UIControl {
class ImageControl;
class TextControl;
}  // namespace UIControl

class UICourseMain : public DefaultLoginEvent,
                     public DefaultCourseManagerEvent,
                     public DefaultEnterRoomProxyEventHandler,
                     public ICursorPageSelectEvent,
                     public IUICourseItemEvent,
                     public UIControl::IHostMessageFilter {
 public:
  static constexpr char kHandlerName[] = "UICourseMain";
  static constexpr std::uintptr_t kTickTimer = 100;
  static constexpr unsigned kTickMs = 1000;
  static constexpr int kItemCount = 4;

  explicit UICourseMain(ScreenServices services);
  ~UICourseMain() override;
  UICourseMain(const UICourseMain&) = delete;
  UICourseMain& operator=(const UICourseMain&) = delete;

  // Builds the window (hidden) and the login window (shown), listens to the clients
  // and starts the countdown timer. 1 on success, 0 when no window could be created.
  int Build();
  // Asks for the list again, then shows, raises and activates the window.
  void Show();
  void Hide();

  UIControl::HostWindow& window() { return window_; }
  LoginWnd& loginWindow() { return login_; }
  CursorPageSelect& pageSelect() { return pageSelect_; }
  MainMenu& menu() { return menu_; }
  EnterRoomProxy& roomEntry() { return proxy_; }
  UICourseItem& item(int index) { return *items_[index]; }
  UICourseItem* pendingItem() const { return pending_; }
  UIControl::ImageControl* emptyNotice() const { return noCourse_.get(); }
  UIControl::TextControl* memberName() const { return userName_.get(); }

  // ILoginEvent
  void OnLoginFinish(UserManager* manager, bool ok) override;
  void OnLogout(UserManager* manager) override;
  // ICourseManagerEvent
  void OnCursorLoaded(CourseManager* manager, bool ok) override;
  // IEnterRoomProxyEventHandler
  void OnEnterRoomFinish(EnterRoomProxy* proxy) override;
  void OnExitRoomFinish(EnterRoomProxy* proxy) override;
  // ICursorPageSelectEvent
  void OnPageSelected(CursorPageSelect* selector, int page) override;
  // IUICourseItemEvent
  void OnEnterClicked(UICourseItem* item, const std::string& lessonKey) override;
  // Posted after a login that could not be remembered: the box is shown once the login
  // has been handled by every listener.
  static constexpr std::uint32_t kWmLoginNotRemembered = UIControl::kWmUser + 0x70;

  // IHostMessageFilter: the countdown timer, presses on the title bar and the box about
  // a login that could not be remembered.
  int FilterMessage(UIControl::WindowHandle window,
                    std::uint32_t message,
                    UIControl::WParam wparam,
                    UIControl::LParam lparam) override;

 private:
  int OnClick(UIControl::UIControlBase* control);
  void HideMenu();

  ScreenServices services_;
  UIControl::HostWindow window_;
  std::array<std::unique_ptr<UICourseItem>, kItemCount> items_;
  CursorPageSelect pageSelect_;
  MainMenu menu_;
  LoginWnd login_;
  EnterRoomProxy proxy_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::UIControlBase> root_;
  RefPtr<UIControl::UIControlBase> mainbkg_;
  RefPtr<UIControl::TextControl> userName_;
  RefPtr<UIControl::ImageControl> noCourse_;
  UICourseItem* pending_ = nullptr;
  bool listening_ = false;
};
