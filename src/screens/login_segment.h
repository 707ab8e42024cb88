// LoginSegment: the login form of the login window: the mobile-number and password
// edits with their error tips, the login button and the register and forgotten-password
// links. It checks both fields locally and hands them to the login service client; the
// remembered account and password of the settings file fill the fields at build.
// UI thread; its controls belong to the login window's tree.
#pragma once

#include <string>

#include "screens/screen_kit.h"
#include "screens/screen_services.h"
#include "uitoolkit/native_edit_control.h"

namespace UIControl {
class TextControl;
}

class LoginSegment : public UIControl::INativeEditControlEvent {
 public:
  static constexpr char kUserCue[] = "请输入登录手机号";
  static constexpr char kPasswordCue[] = "输入登录密码";

  enum FocusState { kNoFocusYet = 0, kUserFocused = 1, kPasswordFocused = 2 };

  explicit LoginSegment(const ScreenServices& services);
  ~LoginSegment() override;
  LoginSegment(const LoginSegment&) = delete;
  LoginSegment& operator=(const LoginSegment&) = delete;

  // Builds the form into `parent` and fills the fields from the settings file.
  void Build(UIControl::UIControlBase* parent);

  // The local checks; when both pass, the login request is sent. True when it was sent.
  bool CommitLogin();
  // Tab: the next edit takes the focus with its whole text selected.
  void FocusNextEdit();
  // The service refused the login: the password field shows the error picture and
  // `message` under it.
  void ShowLoginError(const std::string& message);

  // What the last check accepted.
  const std::string& userName() const { return userName_; }
  const std::string& password() const { return password_; }
  int focusState() const { return focusState_; }
  UIControl::NativeEditControl* userEdit() const { return userEdit_.get(); }
  UIControl::NativeEditControl* passwordEdit() const { return passwordEdit_.get(); }
  UIControl::TextControl* userTip() const { return userTip_.get(); }
  UIControl::TextControl* passwordTip() const { return passwordTip_.get(); }

  // Called before the segment's edits are touched by Tab and Enter: the window takes the
  // focus first.
  std::function<void()> takeWindowFocus;

  void OnFocusChanged(UIControl::NativeEditControl* edit, bool focused) override;

 private:
  int OnClick(UIControl::UIControlBase* control);
  void SetTip(UIControl::TextControl* tip, const std::string& text);

  const ScreenServices& services_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::NativeEditControl> userEdit_;
  RefPtr<UIControl::NativeEditControl> passwordEdit_;
  RefPtr<UIControl::TextControl> userTip_;
  RefPtr<UIControl::TextControl> passwordTip_;
  std::string userName_;
  std::string password_;
  int focusState_ = kNoFocusYet;
};
