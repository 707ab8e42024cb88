/*
 * Runs the course-list window and ties login, lesson list and room process together. Build creates
 * this window and the login window, and only then registers for events. A successful login shows
 * the window and requests the list; the loaded count goes to the page selector, whose page event
 * fills the lesson views. An enter click travels from a view to the room proxy, and pending_
 * remembers that view until the proxy reports the end of the room. Every control click arrives in
 * one handler that tells the controls apart by name.
 */
#include "screens/ui_course_main.h"

#include "platform/message_window.h"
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

// Members are initialized in declaration order, so services has already been moved into services_
// when the others are built. They must read services_, as the parameter is moved-from by then.
UICourseMain::UICourseMain(ScreenServices services)
    : services_(std::move(services)),
      pageSelect_(*services_.courses),
      menu_(services_, &window_),
      login_(services_),
      proxy_(*services_.user, services_.roomProgram),
      events_(MakeRef<screens::ControlEvents>()) {
  for (auto& item : items_)
    item = std::make_unique<UICourseItem>(*services_.courses, services_.now);
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// Handlers are removed only if Build got far enough to add them. The timer and the filter go
// before the window is destroyed, so messages sent during destruction no longer reach this object.
UICourseMain::~UICourseMain() {
  if (listening_) {
    services_.user->RemoveHandler(kHandlerName);
    services_.courses->RemoveHandler(kHandlerName);
    proxy_.RemoveHandler(kHandlerName);
  }
  events_->Reset();
  window_.KillTimer(kTickTimer);
  window_.GetAdapter()->RemoveMessageFilter(this);
  window_.DestroyWindow();
}

// A return of 0 can leave a partly built tree or a created window behind; the destructor clears up
// either state. The event handlers are added last, so no login or list event arrives before both
// windows exist.
int UICourseMain::Build() {
  const screens::Rgb bar = screens::kTitleBar;
  auto eage = AddControl<FillControl>(nullptr, kFillControl, "eage", "inherite");
  if (!eage)
    return 0;
  eage->SetColor(bar.r, bar.g, bar.b, 255);
  // The frame shares the buttons' handler: a click reported for it matches no action in OnClick
  // but still closes the menu.
  eage->AddEventHandler(events_.get());
  auto root =
      AddControl<FillControl>(eage.get(), kFillControl, "UIRoot", "relative:ltrb", 1, 1, -1, -1);
  root->SetColor(255, 255, 255);
  root_ = RefPtr<UIControlBase>(root.get());
  auto nc = AddControl<FillControl>(root.get(), kFillControl, "nc", "relative:ltrt", 0, 0, 0, 74);
  nc->SetColor(bar.r, bar.g, bar.b);
  // Reporting the bar as caption lets the user drag the window by it. Presses there then arrive as
  // non-client messages instead of control clicks, which is why FilterMessage closes the menu for
  // them.
  nc->SetHitTestCode(kHtCaption);
  auto logo =
      AddControl<ImageControl>(nc.get(), kImageControl, "", "relative:ltlt", 12, 20, 94, 53);
  logo->SetImage(Skin("logo1.png"));
  logo->SetHitTestCode(kHtCaption);
  auto mycourse = AddControl<ButtonControl>(nc.get(), kButtonControl, "mycourse", "relative:lblb",
                                            227, -40, 307, 0);
  mycourse->SetImages(Skin("course_tab.png"), Skin("course_tab.png"), Skin("course_tab.png"),
                      Skin("course_tab.png"));
  auto close = AddControl<ButtonControl>(nc.get(), kButtonControl, "closebtn", "relative:rtrt", -29,
                                         8, -12, 26);
  close->SetImages(Skin("close_normal.png"), Skin("close_hover.png"), Skin("close_hover.png"),
                   Skin("close_hover.png"));
  auto min = AddControl<ButtonControl>(nc.get(), kButtonControl, "minbtn", "relative:rtrt", -58, 8,
                                       -41, 26);
  min->SetImages(Skin("min_normal.png"), Skin("min_normal.png"), Skin("min_normal.png"),
                 Skin("min_normal.png"));
  auto face =
      AddControl<ImageControl>(nc.get(), kImageControl, "", "relative:rbrb", -143, -34, -128, -16);
  face->SetImage(Skin("touxiang_default.png"));
  face->SetHitTestCode(kHtCaption);
  userName_ = AddControl<TextControl>(nc.get(), kTextControl, "username", "relative:rbrb", -118,
                                      -34, -48, -16);
  userName_->SetText("张三");
  userName_->SetTextColor(255, 255, 255);
  auto menuButton = AddControl<ButtonControl>(nc.get(), kButtonControl, "menu", "relative:rbrb",
                                              -53, -29, -38, -21);
  menuButton->SetImages(Skin("main_menu_icon.png"), Skin("main_menu_icon.png"),
                        Skin("main_menu_icon.png"), Skin("main_menu_icon.png"));
  for (ButtonControl* button : {mycourse.get(), close.get(), min.get(), menuButton.get()})
    button->AddEventHandler(events_.get());

  auto mainbkg =
      AddControl<FillControl>(root.get(), kFillControl, "mainbkg", "relative:ltrb", 0, 74, 0, 0);
  mainbkg->SetColor(255, 255, 255);
  mainbkg_ = RefPtr<UIControlBase>(mainbkg.get());
  auto selectfather = AddControl<LayoutControl>(mainbkg.get(), kLayoutControl, "selectfather",
                                                "relative:ltrt", 0, 0, 0, 70);
  pageSelect_.Build(selectfather.get());
  pageSelect_.SetEventSink(this);
  noCourse_ = AddControl<ImageControl>(mainbkg.get(), kImageControl, "", "relative:ltlt", 417, 287,
                                       602, 319);
  noCourse_->SetImage(Skin("nocourse.png"));
  noCourse_->SetVisible(false);
  for (int i = 0; i < kItemCount; ++i) {
    // The rows start below the 70-pixel selector: row 0 spans 70 to 200 and row 3 spans 460 to
    // 590, which fits the 604 pixels left under the title bar and inside the border.
    int top = 70 + 130 * i;
    auto father = AddControl<LayoutControl>(mainbkg.get(), kLayoutControl,
                                            "itemfather" + std::to_string(i + 1), "relative:ltrt",
                                            0, top, 0, top + 130);
    items_[i]->Build(father.get(), "item" + std::to_string(i));
    items_[i]->SetEventSink(this);
  }
  // Added after the lesson area so that the open menu lies over the rows.
  auto menufather = AddControl<LayoutControl>(root.get(), kLayoutControl, "menufather",
                                              "relative:rtrt", -164, 74, -12, 318);
  menu_.Build(menufather.get());

  window_.GetAdapter()->SetRoot(eage.get());
  window_.GetAdapter()->AddMessageFilter(this);
  if (!window_.Create(0, {0, 0, kWidth, kHeight}, screens::kProgramTitle))
    return 0;
  window_.CenterWindow();

  if (!login_.Build())
    return 0;
  services_.user->AddHandler(kHandlerName, this);
  services_.courses->AddHandler(kHandlerName, this);
  proxy_.AddHandler(kHandlerName, this);
  listening_ = true;
  window_.SetTimer(kTickTimer, kTickMs);
  return 1;
}

void UICourseMain::Show() {
  pageSelect_.Refresh();
  window_.ShowWindow(true);
  window_.EnableWindow(true);
  window_.BringToTop();
}

void UICourseMain::Hide() {
  if (window_.IsWindow())
    window_.ShowWindow(false);
}

// The whole root is repainted because the lessons and title bar under the menu come into view
// again.
void UICourseMain::HideMenu() {
  if (!menu_.IsShown())
    return;
  menu_.Show(false);
  root_->Invalidate();
}

void UICourseMain::OnLoginFinish(UserManager* manager, bool ok) {
  if (!ok)
    return;
  Show();
  userName_->SetText(manager->GetMemberName());
  userName_->Invalidate();
  services_.courses->RequestList();
  if (!login_.loginRemembered())
    platform::PostMessage(window_.GetHwnd(), kWmLoginNotRemembered);
}

void UICourseMain::OnLogout(UserManager*) {
  HideMenu();
  userName_->SetText("请登陆");
  if (UIControlBase* nc = userName_->GetParent())
    nc->Invalidate();
  Hide();
}

void UICourseMain::OnCursorLoaded(CourseManager* manager, bool ok) {
  if (!ok)
    return;
  pageSelect_.SetCount(manager->GetCount());
}

// Pages count from 1. With a page size of 4 and 10 lessons, page 3 gives first 8 and last 10, so
// views 0 and 1 are filled and 2 and 3 are hidden. A page past the end fills none. The page size
// must not exceed kItemCount, because filled indexes the views directly.
void UICourseMain::OnPageSelected(CursorPageSelect*, int page) {
  int first = CursorPageSelect::kPageSize * (page - 1);
  int last = std::min(CursorPageSelect::kPageSize * page, services_.courses->GetCount());
  int filled = 0;
  for (int i = first; i < last; ++i, ++filled) {
    std::string key = services_.courses->GetLessonKeyAt(i);
    items_[filled]->SetLesson(&key);
    items_[filled]->SetShown(true);
  }
  for (int i = filled; i < kItemCount; ++i)
    items_[i]->SetShown(false);
  noCourse_->SetVisible(pageSelect_.GetCount() == 0);
  mainbkg_->Invalidate();
}

// The lesson is looked up again by key, so one that has left the list since the row was filled is
// ignored. While the proxy is busy, further clicks on any row do nothing.
void UICourseMain::OnEnterClicked(UICourseItem* item, const std::string& lessonKey) {
  if (proxy_.IsBusy())
    return;
  LessonInfo lesson = services_.courses->GetLesson(lessonKey);
  if (lesson.key.empty())
    return;
  // Set before the call so that an exit event raised while the room is being started already finds
  // the view to restore.
  pending_ = item;
  if (proxy_.EnterRoom(lesson.lessonId, lesson.key))
    item->SetEntering(true);
}

// The view keeps its entering state while the window is hidden; OnExitRoomFinish ends it.
void UICourseMain::OnEnterRoomFinish(EnterRoomProxy*) {
  Hide();
}

void UICourseMain::OnExitRoomFinish(EnterRoomProxy*) {
  // Also when the room process could not be started: the enter button comes back.
  if (pending_) {
    pending_->SetEntering(false);
    pending_ = nullptr;
  }
  Show();
}

// The timer runs on while the window is hidden, and views that are hidden or without a lesson
// ignore the tick. A caption press closes the menu but returns 0, so that dragging still works.
int UICourseMain::FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam) {
  if (message == kWmTimer && wparam == kTickTimer) {
    for (auto& item : items_)
      item->Tick();
    return 1;
  }
  if (message == kWmNcLButtonDown)
    HideMenu();
  if (message == kWmLoginNotRemembered) {
    ShowSettingsNotSavedBox(&window_, "配置文件夹无法写入，下次需要重新输入账号和密码");
    return 1;
  }
  return 0;
}

int UICourseMain::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  // The menu button is left out because closing the menu here would make the toggle below see it
  // as hidden and open it again.
  if (name != "menu")
    HideMenu();
  if (name == "closebtn") {
    services_.endProcess(1);
  } else if (name == "minbtn") {
    window_.Minimize();
  } else if (name == "menu") {
    menu_.Show(!menu_.IsShown());
    root_->Invalidate();
  } else if (name == "mycourse") {
    pageSelect_.Refresh();
  }
  return 1;
}
