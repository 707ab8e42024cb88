// LoginWnd: the first screen of the course-list process: title bar, logo, the login
// form (LoginSegment), close and minimise buttons and the notice line. It hides when
// the login succeeds (and then remembers the account and the protected password), shows
// the service's message when it fails, shows itself again on logout and offers a newer
// program version while it is visible. The course list window owns it.
// UI thread only; listens to UserManager and UpdateCheck as "LoginWnd".
#pragma once

#include <memory>

#include "screens/login_segment.h"
#include "screens/screen_kit.h"
#include "screens/screen_services.h"
#include "service/update_check.h"
#include "service/user_manager.h"
#include "uitoolkit/host_window.h"

class LoginWnd : public DefaultLoginEvent,
                 public DefaultUpdateCheckEvent,
                 public UIControl::IHostMessageFilter {
 public:
  static constexpr char kHandlerName[] = "LoginWnd";

  explicit LoginWnd(const ScreenServices& services);
  ~LoginWnd() override;
  LoginWnd(const LoginWnd&) = delete;
  LoginWnd& operator=(const LoginWnd&) = delete;

  // Builds the tree, listens to the clients, starts the update check, creates the
  // window centred on the screen and shows it. False when no window could be created.
  bool Build();

  UIControl::HostWindow& window() { return window_; }
  LoginSegment& segment() { return segment_; }
  // False when the last successful login could not be written to the settings file.
  bool loginRemembered() const { return remembered_; }

  // ILoginEvent
  void OnLoginFinish(UserManager* manager, bool ok) override;
  void OnLogout(UserManager* manager) override;
  // IUpdateCheckEvent
  void OnNewVersion(UpdateCheck* check, bool found, const std::string& version) override;
  // IHostMessageFilter: Tab, Enter and presses on the window.
  int FilterMessage(UIControl::WindowHandle window,
                    std::uint32_t message,
                    UIControl::WParam wparam,
                    UIControl::LParam lparam) override;

 private:
  int OnClick(UIControl::UIControlBase* control);

  const ScreenServices& services_;
  UIControl::HostWindow window_;
  LoginSegment segment_;
  RefPtr<screens::ControlEvents> events_;
  bool listening_ = false;
  bool remembered_ = true;
};
