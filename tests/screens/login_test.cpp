// The login window against the local course service: local checks and their tips,
// the service's refusal, the remembered login, Tab, the links and the update offer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/file_util.h"
#include "screens/login_wnd.h"
#include "screens/message_box.h"
#include "screens/ui_course_main.h"
#include "screens_fixture.h"
#include "support/read_only_folder.h"
#include "uitoolkit/text_control.h"

namespace screens::testing {
namespace {

using namespace UIControl;

constexpr char kAccount[] = "13800138000";
constexpr char kPassword[] = "123456";

class LoginTest : public ScreensTest {
 protected:
  // `beforeBuild` runs once the clients exist, before the window asks anything.
  void Open(const std::function<void()>& beforeBuild = nullptr) {
    main_ = std::make_unique<UICourseMain>(MakeServices());
    if (beforeBuild)
      beforeBuild();
    ASSERT_EQ(main_->Build(), 1);
    ASSERT_TRUE(WaitSettled(login().window()));
  }
  void TearDown() override {
    main_.reset();
    ScreensTest::TearDown();
  }

  LoginWnd& login() { return main_->loginWindow(); }
  LoginSegment& form() { return login().segment(); }

  // Replaces the text of `edit` with `text` by real input (nothing typed for "").
  void Fill(NativeEditControl* edit, const std::string& text) {
    ASSERT_TRUE(Click(login().window(), edit));
    ASSERT_TRUE(Key("ctrl+a"));
    ASSERT_TRUE(Key("BackSpace"));
    if (!text.empty()) {
      ASSERT_TRUE(TypeText(text));
    }
  }

  // The colour inside the edit's picture, left of the text (white normally, tinted for
  // the error picture).
  long EditTint(NativeEditControl* edit) {
    Rect r = edit->GetRect();
    return WindowPixel(login().window(), r.left + 44, r.top + 6);
  }

  bool SignedIn() {
    return RunUntil(
        [&] { return !login().window().IsWindowVisible() && main_->window().IsWindowVisible(); });
  }

  std::unique_ptr<UICourseMain> main_;
};

TEST_F(LoginTest, NumbersThatAreNotElevenCharactersAreRefusedWithoutAsking) {
  Open();
  for (const char* number : {"1380013800", "138001380001", ""}) {
    Fill(form().userEdit(), number);
    Fill(form().passwordEdit(), kPassword);
    ASSERT_TRUE(Key("Return"));
    TextControl* tip = form().userTip();
    EXPECT_TRUE(tip->IsVisible()) << number;
    EXPECT_EQ(tip->GetText(), "请输入登录手机号") << number;
    EXPECT_NE(EditTint(form().userEdit()), 0xFFFFFF) << number;
  }
  // Untouched, the field holds its cue, which is refused the same way.
  EXPECT_EQ(form().userEdit()->GetText(), LoginSegment::kUserCue);
  EXPECT_EQ(RequestCount("login_by_tool"), 0);

  // Focusing the field again clears the error.
  ASSERT_TRUE(Click(login().window(), form().userEdit()));
  EXPECT_FALSE(form().userTip()->IsVisible());
  EXPECT_EQ(EditTint(form().userEdit()), 0xFFFFFF);
}

TEST_F(LoginTest, UntouchedPasswordIsRefused) {
  Open();
  Fill(form().userEdit(), kAccount);
  ASSERT_TRUE(Key("Return"));
  EXPECT_FALSE(form().userTip()->IsVisible());
  EXPECT_TRUE(form().passwordTip()->IsVisible());
  EXPECT_EQ(form().passwordTip()->GetText(), "请输入登录密码");
  EXPECT_NE(EditTint(form().passwordEdit()), 0xFFFFFF);
  EXPECT_EQ(RequestCount("login_by_tool"), 0);
}

TEST_F(LoginTest, SuccessfulLoginRemembersProtectedPasswordAndARestartSignsInWithEnter) {
  Open();
  Fill(form().userEdit(), kAccount);
  Fill(form().passwordEdit(), kPassword);
  EXPECT_NE(form().passwordEdit()->ShownMaskChar(), 0u);
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(SignedIn());
  auto* name = dynamic_cast<TextControl*>(FindControl(main_->window(), "username"));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->GetText(), "王老师");

  EXPECT_EQ(ReadSetting("Login", "username", ""), kAccount);
  std::string stored = ReadSetting("Login", "password", "");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(kPassword), std::string::npos);
  EXPECT_EQ(UnprotectSecret(stored), kPassword);

  // A restart of the course-list process: both fields are filled, the password masked.
  main_.reset();
  Open();
  EXPECT_EQ(form().userEdit()->GetText(), kAccount);
  EXPECT_EQ(form().passwordEdit()->GetText(), kPassword);
  EXPECT_NE(form().passwordEdit()->ShownMaskChar(), 0u);
  int logins = RequestCount("login_by_tool");
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(SignedIn());
  EXPECT_EQ(RequestCount("login_by_tool"), logins + 1);
}

// A remembered login that was not written by the program: a name that is not UTF-8
// shows repaired (each broken part a U+FFFD), a password in clear that is not UTF-8 is
// left out (the field shows its cue), and the file is not touched by showing them.
TEST_F(LoginTest, ARememberedLoginThatIsNotUtf8ShowsRepairedOrNotAtAll) {
  const std::string file =
      "[Login]\nusername=139\xff\xfe"
      "001\xe6\x9c 39\xc0\xaf"
      "000\xed\xa0\x80\n"
      "password=12\xff"
      "3456\n";
  ASSERT_TRUE(platform::MakeFolders(ProfileFolder()));
  ASSERT_TRUE(platform::WriteFileAtomically(SettingsFilePath(), file));
  Open();
  EXPECT_EQ(form().userEdit()->GetText(),
            "139\xEF\xBF\xBD\xEF\xBF\xBD"
            "001\xEF\xBF\xBD 39\xEF\xBF\xBD\xEF\xBF\xBD"
            "000\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(form().passwordEdit()->GetText(), LoginSegment::kPasswordCue);
  EXPECT_EQ(platform::ReadWholeFile(SettingsFilePath()).value_or(""), file);
}

// A login into a configuration folder that cannot be written: the teacher is signed in
// and sees the course list, and over it a box says the login is not remembered; the
// settings file (an earlier account's) stays byte for byte.
TEST_F(LoginTest, ALoginThatCannotBeRememberedSaysSoOverTheCourseListAndKeepsTheFile) {
  ASSERT_TRUE(WriteSetting("Login", "username", "13900139000"));
  const std::string before = platform::ReadWholeFile(SettingsFilePath()).value_or("");
  ReadOnlyFolder readOnly(ProfileFolder());
  if (!readOnly.mounted())
    GTEST_SKIP() << "cannot mount the configuration folder read-only here: " << readOnly.error();
  Open();
  Fill(form().userEdit(), kAccount);
  Fill(form().passwordEdit(), kPassword);
  // The box is the program's 480-pixel window; its one button "确定" is clicked.
  auto answer = ClickWhenSettled("^朗星台直播工具$", 480, 1 + MsgBox::FirstButtonLeft(1) + 50, 266);
  ASSERT_TRUE(answer);
  auto pressed = std::chrono::steady_clock::now();
  // Enter is pressed by a helper the test does not wait for with a loop of its own: the
  // reply's box opens from a message queued while a loop of the test runs, and a quit
  // of that loop queued just behind it would end the box's own loop instead.
  auto enter = XdoLater({"key", "Return"});
  ASSERT_TRUE(enter);
  // The box (its loop runs inside the handling of the reply) came and went with the
  // click: the helper ends with 0 only then. The teacher is signed in meanwhile.
  EXPECT_EQ(WaitChild(*answer), 0);
  EXPECT_EQ(WaitChild(*enter), 0);
  EXPECT_TRUE(SignedIn());
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  std::printf("signed in, the box shown and answered %.2f s after Enter\n", seconds);
  // The course list alone is left, usable.
  EXPECT_EQ(VisibleWindows(kProgramTitle), 1);
  EXPECT_LT(seconds, std::chrono::duration<double>(Scaled(std::chrono::seconds(15))).count());
  EXPECT_FALSE(login().loginRemembered());
  EXPECT_TRUE(main_->window().IsWindowEnabled());
  EXPECT_EQ(platform::ReadWholeFile(SettingsFilePath()).value_or(""), before);
  EXPECT_EQ(ReadSetting("Login", "username", ""), "13900139000");
}

TEST_F(LoginTest, RefusedLoginShowsServiceMessageAndKeepsTheRememberedLogin) {
  Open();
  Fill(form().userEdit(), kAccount);
  Fill(form().passwordEdit(), kPassword);
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(SignedIn());
  std::string remembered = ReadSetting("Login", "password", "");
  ASSERT_FALSE(remembered.empty());

  user_->Logout();
  ASSERT_TRUE(RunUntil(
      [&] { return login().window().IsWindowVisible() && !main_->window().IsWindowVisible(); }));
  ASSERT_TRUE(WaitSettled(login().window()));
  Fill(form().passwordEdit(), "wrong-password");
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(RunUntil([&] { return form().passwordTip()->IsVisible(); }))
      << "user '" << form().userEdit()->GetText() << "', password '"
      << form().passwordEdit()->GetText() << "', signed in: " << main_->window().IsWindowVisible();
  EXPECT_FALSE(user_->GetMessage().empty());
  EXPECT_EQ(form().passwordTip()->GetText(), user_->GetMessage());
  EXPECT_TRUE(login().window().IsWindowVisible());
  // The mistyped password did not replace the last successful login.
  EXPECT_EQ(ReadSetting("Login", "password", ""), remembered);
  EXPECT_EQ(UnprotectSecret(ReadSetting("Login", "password", "")), kPassword);
}

TEST_F(LoginTest, RefusedFirstLoginSavesNothing) {
  Open();
  Fill(form().userEdit(), "13900139000");
  Fill(form().passwordEdit(), "000000");
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(RunUntil([&] { return form().passwordTip()->IsVisible(); }));
  EXPECT_EQ(ReadSetting("Login", "username", ""), "");
  EXPECT_EQ(ReadSetting("Login", "password", ""), "");
}

TEST_F(LoginTest, TabCyclesTheTwoEdits) {
  Open();
  EXPECT_EQ(form().focusState(), LoginSegment::kNoFocusYet);
  ASSERT_TRUE(Key("Tab"));
  EXPECT_TRUE(RunUntil([&] { return form().userEdit()->IsFocused(); }));
  EXPECT_EQ(form().focusState(), LoginSegment::kUserFocused);
  ASSERT_TRUE(TypeText(kAccount));
  ASSERT_TRUE(Key("Tab"));
  EXPECT_TRUE(RunUntil([&] { return form().passwordEdit()->IsFocused(); }));
  EXPECT_FALSE(form().userEdit()->IsFocused());
  ASSERT_TRUE(TypeText(kPassword));
  ASSERT_TRUE(Key("Tab"));
  EXPECT_TRUE(RunUntil([&] { return form().userEdit()->IsFocused(); }));
  EXPECT_EQ(form().focusState(), LoginSegment::kUserFocused);
  // What was typed after each Tab went into the edit that had the focus.
  EXPECT_EQ(form().userEdit()->GetText(), kAccount);
  EXPECT_EQ(form().passwordEdit()->GetText(), kPassword);
}

TEST_F(LoginTest, LinksOpenTheServicePagesInTheBrowser) {
  Open();
  // Each browser is started and not waited for: the second click waits for the first
  // page to arrive, or the two could arrive in either order.
  ASSERT_TRUE(Click(login().window(), "reg"));
  ASSERT_TRUE(RunUntil([&] { return OpenedAddresses().size() == 1; }));
  ASSERT_TRUE(Click(login().window(), "findpass"));
  ASSERT_TRUE(RunUntil([&] { return OpenedAddresses().size() == 2; }));
  auto opened = OpenedAddresses();
  EXPECT_EQ(opened[0], service().baseUrl() + "/static/v1.0/html/reg.shtml");
  EXPECT_EQ(opened[1], service().baseUrl() + "/static/v1.0/html/lost.shtml");
}

TEST_F(LoginTest, NewerVersionIsOfferedAndOpened) {
  ASSERT_TRUE(service().SetUpgradeAnswer("1.1.0.29", "http://127.0.0.1:9/veltrano-1.1.0.29.deb"));
  // The box opens over the login window (two windows of the program's title) and is the
  // active one; its first button is "立即更新".
  auto input = ShellLater(
      "while [ \"$(xdotool search --onlyvisible --name '^朗星台直播工具$' | wc -l)\" -lt 2 ]; "
      "do sleep 0.05; done; sleep 0.4; "
      "for w in $(xdotool search --onlyvisible --name '^朗星台直播工具$'); do "
      "xdotool getwindowgeometry $w | grep -q 480x320 && box=$w; done; "
      "xdotool getwindowname $box > " +
      home_->Sub("box.txt") + "; xdotool mousemove --window $box " +
      std::to_string(1 + MsgBox::FirstButtonLeft(2) + 50) + " 266; xdotool click 1");
  ASSERT_TRUE(input);
  Open();
  ASSERT_TRUE(RunUntil([&] { return OpenedAddresses().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(OpenedAddresses()[0], "http://127.0.0.1:9/veltrano-1.1.0.29.deb");
  EXPECT_EQ(WaitChild(*input), 0);
  EXPECT_EQ(ReadFile(home_->Sub("box.txt")), std::string(kProgramTitle) + "\n");
  EXPECT_EQ(VisibleWindows(kProgramTitle), 1);
}

// Records what the update check reported.
class UpdateAnswers : public DefaultUpdateCheckEvent {
 public:
  void OnNewVersion(UpdateCheck*, bool found, const std::string& version) override {
    answers.emplace_back(found, version);
  }
  std::vector<std::pair<bool, std::string>> answers;
};

TEST_F(LoginTest, OlderOrEqualVersionsOfferNothing) {
  // "1.1.0.9" is older than "1.1.0.28" although it sorts after it as a text.
  for (const char* version : {"1.1.0.9", "1.1.0.28", "1.0"}) {
    ASSERT_TRUE(service().SetUpgradeAnswer(version, "http://127.0.0.1:9/x.deb"));
    UpdateAnswers answers;
    main_.reset();
    // Listeners hear the answer in name order, after the login window.
    Open([&] { update_->AddHandler("zz-test", &answers); });
    ASSERT_TRUE(RunUntil([&] { return !answers.answers.empty(); }));
    EXPECT_FALSE(answers.answers[0].first) << version;
    EXPECT_EQ(VisibleWindows(kProgramTitle), 1) << version;
    update_->RemoveHandler("zz-test");
  }
  EXPECT_TRUE(OpenedAddresses().empty());
}

TEST_F(LoginTest, NoOfferOnceTheLoginWindowIsHidden) {
  ASSERT_TRUE(service().SetUpgradeAnswer("1.0", std::nullopt));
  Open();
  Fill(form().userEdit(), kAccount);
  Fill(form().passwordEdit(), kPassword);
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(SignedIn());
  // A newer version reported now finds the login window hidden: no box.
  login().OnNewVersion(update_.get(), true, "1.1.0.29");
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(VisibleWindows(kProgramTitle), 1);
  EXPECT_TRUE(OpenedAddresses().empty());
}

}  // namespace
}  // namespace screens::testing
