/*
 * Builds a fixed column of links and turns a click on one into its action. All links and the root
 * share one handler, and OnClick picks the action by control name after hiding the menu. The whole
 * menu hangs under root_, so showing, hiding and asking for its state go through that one control,
 * and before Build these calls do nothing.
 */
#include "screens/main_menu.h"

#include "screens/about_dlg.h"
#include "service/user_manager.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/textlink_control.h"

using namespace UIControl;
using screens::AddControl;

MainMenu::MainMenu(const ScreenServices& services, HostWindowBase* host)
    : services_(services), host_(host), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// The handler captures this while the links stay in the window's tree, so it is reset first.
MainMenu::~MainMenu() {
  events_->Reset();
}

void MainMenu::Build(UIControlBase* parent) {
  root_ = AddControl<FillControl>(parent, kFillControl, "eage", "inherite");
  if (!root_)
    return;
  root_->SetColor(screens::kTitleBar.r, screens::kTitleBar.g, screens::kTitleBar.b, 255);
  // The root listens too: its name matches no entry, so a click it reports only closes the menu.
  root_->AddEventHandler(events_.get());
  auto mainbkg =
      AddControl<FillControl>(root_.get(), kFillControl, "mainbkg", "relative:ltrb", 2, 2, -2, -2);
  mainbkg->SetColor(screens::kTitleBar.r, screens::kTitleBar.g, screens::kTitleBar.b);
  struct Entry {
    const char* name;
    const char* text;
    int top;
  };
  // The names are the keys OnClick compares, so a renamed entry must change there as well. Rows
  // are 44 pixels apart and 20 high.
  static constexpr Entry kEntries[] = {
      {"selfinfo", "个人信息", 24}, {"help", "使用帮助", 68},    {"check", "设备测试", 112},
      {"about", "关于朗星", 156},   {"logout", "退出登陆", 200},
  };
  for (const Entry& entry : kEntries) {
    auto link = AddControl<TextlinkControl>(mainbkg.get(), kTextlinkControl, entry.name,
                                            "relative:ltrt", 0, entry.top, 0, entry.top + 20);
    link->SetNormalColor(255, 255, 255);
    link->SetDisabledColor(255, 255, 255);
    link->SetFontHeight(16);
    link->AddAlignment(kAlignCenter | kAlignBottom);
    link->SetText(entry.text);
    link->SetEnabled(true);
    link->AddEventHandler(events_.get());
  }
  Show(false);
}

// Root and children are switched together, which lets IsShown look at the root alone.
void MainMenu::Show(bool on) {
  if (!root_)
    return;
  root_->SetVisible(on);
  root_->ShowChildren(on);
}

bool MainMenu::IsShown() const {
  return root_ && root_->IsVisible();
}

int MainMenu::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  // Every entry hides the menu before its action starts (the boxes are modal).
  Show(false);
  // Show does not redraw, so the window's whole tree is invalidated here to clear the menu's area
  // before a box opens over it.
  if (host_ && host_->GetAdapter()->GetRoot())
    host_->GetAdapter()->GetRoot()->Invalidate();
  UserManager& user = *services_.user;
  if (name == "selfinfo") {
    screens::OpenWebAddress(services_.addresses.SettingsPage(user.GetToken()));
  } else if (name == "help") {
    screens::OpenWebAddress(services_.addresses.HelpPage(user.GetToken()));
  } else if (name == "check") {
    if (services_.openDeviceTest)
      services_.openDeviceTest(host_);
  } else if (name == "about") {
    AboutDlg about(*services_.update);
    about.Run(host_);
  } else if (name == "logout") {
    user.Logout();
  }
  return 1;
}
