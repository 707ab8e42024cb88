/*
 * Runs the login form from stored settings to login request. Build creates the edits, tips and
 * links and fills in the remembered account. CommitLogin, reached from the button or from the
 * window's Enter key, checks the number and then the password, marks the first bad field and sends
 * the request only if both pass. The accepted texts are copied into userName_ and password_, which
 * the window reads once the service has answered. Focus changes clear a field's error and record
 * which edit Tab should leave.
 */
#include "screens/login_segment.h"

#include "base/settings.h"
#include "base/settings_keys.h"
#include "service/service_reply.h"
#include "service/user_manager.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/textlink_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

// Characters, not bytes: the number is counted as the teacher typed it.
std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have 10 as their top bits and are skipped, so each character counts
    // once, at its lead byte: E6 89 8B has one lead byte and two continuation bytes and counts as
    // 1.
    if ((c & 0xC0) != 0x80)
      ++count;
  }
  return count;
}

// Both edits share one look and height, 46 pixels from `top`. Only the name, cue and pictures
// differ.
RefPtr<NativeEditControl> AddEdit(UIControlBase* parent,
                                  const char* name,
                                  int top,
                                  const char* cue,
                                  const char* normal,
                                  const char* focus) {
  auto edit = AddControl<NativeEditControl>(parent, kNativeEditControl, name, "relative:ltlt", 40,
                                            top, 508, top + 46);
  if (!edit)
    return edit;
  edit->SetCueText(cue);
  edit->SetNormalImage(Skin(normal));
  edit->SetFocusImage(Skin(focus));
  edit->SetMargins(52, 11, 4, 11);
  edit->SetFont(16);
  edit->SetTextColor(169, 169, 169);
  return edit;
}

// A tip takes its space in the layout from the start but stays hidden until SetTip or
// ShowLoginError gives it a text.
RefPtr<TextControl> AddTip(UIControlBase* parent, int top, int bottom) {
  auto tip =
      AddControl<TextControl>(parent, kTextControl, "tips", "relative:ltrt", 60, top, 483, bottom);
  tip->SetTextColor(screens::kAccent.r, screens::kAccent.g, screens::kAccent.b);
  tip->SetFontHeight(14);
  tip->AddAlignment(kAlignLeft | kAlignTop);
  tip->SetVisible(false);
  return tip;
}

}  // namespace

LoginSegment::LoginSegment(const ScreenServices& services)
    : services_(services), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
  // A press on either edit is the segment's (the window must not take the focus away).
  events_->SetOnPress([this](UIControlBase* control) {
    return control == userEdit_.get() || control == passwordEdit_.get() ? 1 : 0;
  });
}

// The edits hold this object as their event sink and the handlers capture it. Both ties are cut
// here because the controls belong to the window's tree and may live longer. The edits are null if
// Build never got that far.
LoginSegment::~LoginSegment() {
  events_->Reset();
  if (userEdit_)
    userEdit_->SetEventSink(nullptr);
  if (passwordEdit_)
    passwordEdit_->SetEventSink(nullptr);
}

void LoginSegment::Build(UIControlBase* parent) {
  auto frame = AddControl<FillControl>(parent, kFillControl, "eage", "inherite");
  if (!frame)
    return;
  frame->SetColor(229, 229, 229, 255);
  auto bkg =
      AddControl<FillControl>(frame.get(), kFillControl, "bkg", "relative:ltrb", 1, 1, -1, -1);
  bkg->SetColor(255, 255, 255);

  // The rows are stacked by fixed offsets: number edit 40 to 86, its tip 96 to 126, password edit
  // 126 to 172, its tip 182 to 202, button 212 to 258. Moving one row means moving those below it.
  userEdit_ =
      AddEdit(bkg.get(), "username", 40, kUserCue, "username_normal.png", "username_hover.png");
  userTip_ = AddTip(bkg.get(), 96, 126);
  passwordEdit_ = AddEdit(bkg.get(), "password", 126, kPasswordCue, "password_normal.png",
                          "password_hover.png");
  passwordEdit_->SetPasswordMode();
  passwordTip_ = AddTip(bkg.get(), 182, 202);
  // Two separate channels: the sink brings focus changes to OnFocusChanged, the handler brings
  // presses and clicks.
  userEdit_->SetEventSink(this);
  passwordEdit_->SetEventSink(this);
  userEdit_->AddEventHandler(events_.get());
  passwordEdit_->AddEventHandler(events_.get());

  auto commit = AddControl<ButtonControl>(bkg.get(), kButtonControl, "commit", "relative:ltlt", 40,
                                          212, 508, 258);
  commit->SetImages(Skin("login_btn_normal.png"), Skin("login_btn_hover.png"),
                    Skin("login_btn_hover.png"), Skin("login_btn_normal.png"));
  // The button and both links report to the same OnClick, which picks the action by control name,
  // so the names given here must match the ones tested there.
  commit->AddEventHandler(events_.get());

  auto fixed =
      AddControl<TextControl>(bkg.get(), kTextControl, "fixed", "relative:ltlt", 40, 283, 124, 303);
  fixed->SetText("还没有账号?");
  fixed->SetTextColor(169, 169, 169);
  fixed->SetFontHeight(14);
  auto reg = AddControl<TextlinkControl>(bkg.get(), kTextlinkControl, "reg", "relative:ltlt", 125,
                                         283, 288, 303);
  reg->SetNormalColor(12, 109, 255);
  reg->SetDisabledColor(12, 109, 255);
  reg->SetText("立即免费注册");
  reg->SetEnabled(true);
  reg->AddEventHandler(events_.get());
  auto findpass = AddControl<TextlinkControl>(bkg.get(), kTextlinkControl, "findpass",
                                              "relative:rtrt", -112, 283, -38, 303);
  findpass->SetNormalColor(12, 109, 255);
  findpass->SetDisabledColor(12, 109, 255);
  findpass->SetText("忘记密码?");
  findpass->AddAlignment(kAlignRight);
  findpass->SetEnabled(true);
  findpass->AddEventHandler(events_.get());

  // The last successful login fills the fields. The settings file may have been written
  // by anyone: the name is shown as text only once repaired to UTF-8 (as a reply is), and
  // a password that is not UTF-8 was never typed into this window, so it is left out.
  std::string user = RepairUtf8(ReadSetting(kLoginSection, kUserNameKey, ""));
  // With nothing stored the edit is left alone, so its cue stays in place.
  if (!user.empty())
    userEdit_->SetText(user);
  std::string stored = ReadSetting(kLoginSection, kPasswordKey, "");
  if (!stored.empty()) {
    // The setting holds the protected form. An empty result means there is nothing usable to fill
    // in, and the teacher types the password again.
    std::string clear = UnprotectSecret(stored);
    if (!clear.empty() && RepairUtf8(clear) == clear) {
      passwordEdit_->SetText(clear);
    }
  }
}

// An empty text hides the tip, so clearing and showing an error go through the same call.
void LoginSegment::SetTip(TextControl* tip, const std::string& text) {
  tip->SetText(text);
  tip->SetVisible(!text.empty());
  tip->Invalidate();
}

// Stops at the first field that fails, so only one error is raised per attempt. True means only
// that the request went out; the service's verdict comes later through the window's OnLoginFinish.
bool LoginSegment::CommitLogin() {
  if (!userEdit_)
    return false;
  std::string user = userEdit_->GetText();
  // A text equal to the cue counts as nothing entered. Only the length is checked, 11 characters,
  // not whether they are digits; the service decides the rest.
  if (user.empty() || user == kUserCue || CharacterCount(user) != 11) {
    userEdit_->SetNormalImage(Skin("username_error.png"));
    userEdit_->Invalidate();
    SetTip(userTip_.get(), kUserCue);
    return false;
  }
  userEdit_->SetNormalImage(Skin("username_normal.png"));
  SetTip(userTip_.get(), "");
  // Kept as a copy, so what the window saves after a successful login is what was sent, even if
  // the edit has been changed since.
  userName_ = user;

  std::string password = passwordEdit_->GetText();
  if (password.empty() || password == kPasswordCue) {
    passwordEdit_->SetNormalImage(Skin("password_error.png"));
    passwordEdit_->Invalidate();
    SetTip(passwordTip_.get(), "请输入登录密码");
    return false;
  }
  passwordEdit_->SetNormalImage(Skin("password_normal.png"));
  SetTip(passwordTip_.get(), "");
  password_ = password;

  if (userName_.empty() || password_.empty())
    return false;
  // The account and password are remembered only once the service accepted them (the
  // login window saves them on success), so a mistyped password never replaces the
  // remembered good one.
  return services_.user->Login(userName_, password_);
}

// Sets the tip directly and not through SetTip, so the tip line is shown whatever the message
// holds. The error goes away when the password edit next gains the focus or a later check accepts
// the password.
void LoginSegment::ShowLoginError(const std::string& message) {
  if (!passwordEdit_)
    return;
  passwordEdit_->SetNormalImage(Skin("password_error.png"));
  passwordEdit_->Invalidate();
  passwordTip_->SetText(message);
  passwordTip_->SetVisible(true);
  passwordTip_->Invalidate();
}

void LoginSegment::FocusNextEdit() {
  if (!userEdit_)
    return;
  // The window takes the focus before the next edit does. The loss this may report to the old edit
  // leaves focusState_ unchanged, so the choice below still sees the edit being left.
  if (takeWindowFocus)
    takeWindowFocus();
  // From the number edit the focus goes to the password; from the password, or when no edit had it
  // yet, to the number.
  NativeEditControl* next = focusState_ == kUserFocused ? passwordEdit_.get() : userEdit_.get();
  next->SetFocused(true);
  next->SelectAll();
  focusState_ = next == userEdit_.get() ? kUserFocused : kPasswordFocused;
}

// Losing the focus is ignored on purpose of focusState_: it keeps naming the last edit used, so
// Tab continues from there even after the window itself took the focus.
void LoginSegment::OnFocusChanged(NativeEditControl* edit, bool focused) {
  if (!focused)
    return;
  bool isUser = edit == userEdit_.get();
  focusState_ = isUser ? kUserFocused : kPasswordFocused;
  // Entering a field takes back its error picture and tip before anything is typed.
  edit->SetNormalImage(Skin(isUser ? "username_normal.png" : "password_normal.png"));
  SetTip(isUser ? userTip_.get() : passwordTip_.get(), "");
  edit->Invalidate();
}

// The result of CommitLogin is not needed here, because a failed check has already marked its
// field. Returning 0 leaves other controls' clicks unclaimed.
int LoginSegment::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  if (name == "commit") {
    CommitLogin();
  } else if (name == "reg") {
    screens::OpenWebAddress(services_.addresses.RegisterPage());
  } else if (name == "findpass") {
    screens::OpenWebAddress(services_.addresses.LostPasswordPage());
  } else {
    return 0;
  }
  return 1;
}
