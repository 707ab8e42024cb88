/*
 * Hosts the login form in its own window and ties it to the login and update clients. Build
 * assembles the tree, registers the listeners, starts the update check and only then creates and
 * shows the window. Key presses pass through FilterMessage to the form, and the service's answer
 * comes back in OnLoginFinish, which either shows the error or stores the account and hides the
 * window. The window is hidden, not destroyed, so that a logout can bring it back.
 */
#include "screens/login_wnd.h"

#include "base/settings.h"
#include "base/settings_keys.h"
#include "screens/message_box.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {
constexpr int kWidth = 1020;
constexpr int kHeight = 680;
}  // namespace

LoginWnd::LoginWnd(const ScreenServices& services)
    : services_(services), segment_(services), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
  // The form has no access to the window, so Tab handling borrows its focus through this callback.
  segment_.takeWindowFocus = [this] { window_.SetFocus(); };
}

LoginWnd::~LoginWnd() {
  // Undoes the registrations made in Build; a window whose Build stopped earlier has none to
  // remove.
  if (listening_) {
    services_.user->RemoveHandler(kHandlerName);
    services_.update->RemoveHandler(kHandlerName);
  }
  events_->Reset();
  // The adapter holds this object as a filter, so it is taken out before the window is destroyed.
  window_.GetAdapter()->RemoveMessageFilter(this);
  window_.DestroyWindow();
}

bool LoginWnd::Build() {
  auto root = AddControl<LayoutControl>(nullptr, kLayoutControl, "UIRoot", "inherite");
  if (!root)
    return false;
  auto [mainbkg, nc] = screens::AddWindowFrame(root.get(), {246, 246, 246}, events_.get());
  if (!mainbkg)
    return false;
  auto midlogo = AddControl<ImageControl>(mainbkg.get(), kImageControl, "midlogo", "relative:ltlt",
                                          426, 86, 574, 169);
  midlogo->SetImage(Skin("loginlogo.png"));
  // The form area is 550 by 350 and centred across the window: 235 pixels on the left and 1020 -
  // 785 = 235 on the right.
  auto segfather = AddControl<LayoutControl>(mainbkg.get(), kLayoutControl, "segfather",
                                             "relative:ltlt", 235, 218, 785, 568);
  auto right = AddControl<TextControl>(mainbkg.get(), kTextControl, "right", "relative:lbrb", 0,
                                       -40, 0, -20);
  right->SetText("朗星台直播工具 · 为老师的每一堂直播课");
  right->SetTextColor(169, 169, 169);
  right->AddAlignment(kAlignCenter | kAlignBottom);

  segment_.Build(segfather.get());

  window_.GetAdapter()->SetRoot(root.get());
  window_.GetAdapter()->AddMessageFilter(this);
  listening_ = services_.user->AddHandler(kHandlerName, this);
  // The listener is added before Check so that the answer cannot be missed.
  services_.update->AddHandler(kHandlerName, this);
  services_.update->Check();

  if (!window_.Create(0, {0, 0, kWidth, kHeight}, screens::kProgramTitle))
    return false;
  window_.CenterWindow();
  window_.ShowWindow(true);
  // No edit has the focus until the teacher picks one (or presses Tab).
  window_.SetFocus();
  return true;
}

// Runs for each answer to a login request. The values written are the copies the form made when it
// sent the request, not the current edit texts.
void LoginWnd::OnLoginFinish(UserManager* manager, bool ok) {
  if (!ok) {
    segment_.ShowLoginError(manager->GetMessage());
    return;
  }
  // The settings file holds the last successful login.
  // The course list tells the teacher when it could not be written.
  remembered_ = WriteSetting(kLoginSection, kUserNameKey, segment_.userName());
  std::string protectedPassword = ProtectSecret(segment_.password());
  // The write stands before && so that the password is stored even when the name could not be;
  // remembered_ ends true only if both writes worked.
  if (!protectedPassword.empty())
    remembered_ = WriteSetting(kLoginSection, kPasswordKey, protectedPassword) && remembered_;
  if (window_.IsWindow())
    window_.ShowWindow(false);
}

void LoginWnd::OnLogout(UserManager*) {
  if (!window_.IsWindow())
    return;
  window_.ShowWindow(true);
  window_.BringToTop();
}

// An answer that arrives while the window is hidden, such as after a login, is dropped. Only the
// first button opens the update; the second button or closing the box does nothing.
void LoginWnd::OnNewVersion(UpdateCheck* check, bool found, const std::string& version) {
  if (!found || !window_.IsWindow() || !window_.IsWindowVisible())
    return;
  int answer = MsgBox::Show(&window_, "有新版本啦", "朗星台最新版本为V" + version + ",请更新版本",
                            2, "立即更新", "暂不更新");
  if (answer == MsgBox::kFirst)
    check->OpenUpdate();
}

int LoginWnd::FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam) {
  // Returning 1 claims the key, so Tab and Enter act on the form whichever edit has the focus.
  if (message == kWmKeyDown && wparam == kVkTab) {
    segment_.FocusNextEdit();
    return 1;
  }
  if (message == kWmKeyDown && wparam == kVkReturn) {
    // The window takes the focus first, so an empty edit shows its cue again.
    window_.SetFocus();
    segment_.CommitLogin();
    return 1;
  }
  // A press on the window takes the focus out of the edits. The message is not claimed and goes on
  // to the controls.
  if (message == kWmLButtonDown)
    window_.SetFocus();
  return 0;
}

int LoginWnd::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  if (name == "closebtn") {
    services_.endProcess(0);
  } else if (name == "minbtn") {
    window_.Minimize();
  } else {
    return 0;
  }
  return 1;
}
