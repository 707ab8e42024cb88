/*
 * Runs the lesson area with its three tabs: presentation (0), camera (1) and desktop (2). The tab
 * on view and the class mode are separate: SelectTab changes what the teacher sees and the
 * controller's preview mode, while SelectClassMode, reached through a confirmation box, changes
 * what the lesson is taught with. Clicks arrive through events_; load events and page turns from
 * the toolbar both end in ShowPage, which reads the current page from the presentation manager.
 * Build must come before the other calls that touch controls, and Detach must run while the
 * controller still exists.
 */
#include "screens/top_modal_select.h"

#include "platform/gtk/file_dialog.h"
#include "room/room_control.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/drawable_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/render_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

// "Hidden" in this area: not visible and not drawing its children.
void Show(UIControlBase* control, bool show) {
  if (!control)
    return;
  control->SetVisible(show);
  control->ShowChildren(show);
}

// Indexed by class mode; entry 3 is the prompt shown while no mode has been chosen.
constexpr const char* kModeTexts[4] = {"当前PPT上课中", "当前摄像头上课中", "当前桌面上课中",
                                       "请选择上课模式"};

// The hover picture fills both middle slots. The last picture is the one for a disabled button,
// which is how a begin button looks while its mode is running.
void SetButtonPictures(ButtonControl* button,
                       const char* normal,
                       const char* hover,
                       const char* disabled) {
  button->SetImages(Skin(normal), Skin(hover), Skin(hover), Skin(disabled));
}

}  // namespace

TopModalSelect::TopModalSelect(const RoomScreenServices& services, IRoomMessageBox& box)
    : services_(services),
      box_(box),
      events_(MakeRef<screens::ControlEvents>()),
      tool_(services.presentations) {
  // Both callbacks capture this, and the controls' handler lists may hold events_ longer than this
  // object lives, so the destructor has to Reset them.
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
  events_->SetOnPress([this](UIControlBase* control) { return OnPress(control); });
}

// Detach comes first so that the controller drops its pointers to the two adapters before the
// members that own them are destroyed.
TopModalSelect::~TopModalSelect() {
  Detach();
  if (listening_)
    services_.presentations->RemoveHandler(kHandlerName);
  events_->Reset();
}

// Creates the controls from back to front, as siblings added later paint over earlier ones, then
// connects the controller and the presentation manager. Pictures and panels of all three tabs
// share one page area; visibility alone decides which of them is seen.
void TopModalSelect::Build(UIControlBase* parent, HostWindowBase& host) {
  host_ = &host;
  root_ = AddControl<UIControlBase>(parent, kLayoutControl, "Select_Root", "inherite");
  auto top = AddControl<FillControl>(root_.get(), kFillControl, "Select_TopBkg", "relative:ltrt", 0,
                                     0, 0, 50);
  top->SetColor(255, 255, 255);
  auto line = AddControl<ColorLineControl>(root_.get(), kColorLineControl, "Select_Top2Bottom",
                                           "relative:ltrt", 372, 49, 0, 49);
  line->SetColor(screens::kLineGrey.r, screens::kLineGrey.g, screens::kLineGrey.b);
  const struct {
    const char* name;
    int left;
    const char* normal;
    const char* down;
  } tabs[3] = {{"Select_PptIcon", 0, "ppt_tab_normal.png", "ppt_tab_down.png"},
               {"Select_CamIcon", 124, "cam_tab_normal.png", "cam_tab_down.png"},
               {"Select_DskIcon", 248, "dsk_tab_normal.png", "dsk_tab_down.png"}};
  // Each tab is 124 pixels wide, so tab 2 spans 248 to 372, where the grey line below begins. The
  // "down" picture sits in the disabled slot because SelectTab disables the tab that is on view.
  for (int i = 0; i < 3; ++i) {
    tabs_[i] = AddControl<ButtonControl>(top.get(), kButtonControl, tabs[i].name, "relative:ltlb",
                                         tabs[i].left, 0, tabs[i].left + 124, 0);
    tabs_[i]->SetImages(Skin(tabs[i].normal), Skin(tabs[i].normal), Skin(tabs[i].down),
                        Skin(tabs[i].down));
    tabs_[i]->AddEventHandler(events_.get());
  }
  modeText_ = AddControl<TextControl>(top.get(), kTextControl, "roombottom_time", "relative:rtrb",
                                      -400, 0, -12, 0);
  modeText_->SetText(kModeTexts[3]);
  modeText_->SetTextColor(screens::kAccent.r, screens::kAccent.g, screens::kAccent.b);
  modeText_->AddAlignment(20);

  auto page = AddControl<FillControl>(root_.get(), kFillControl, "Select_BottomBkg",
                                      "relative:ltrb", 0, 81, 0, 0);
  page->SetColor(242, 242, 242, 0);
  pageBkg_ = RefPtr<UIControlBase>(page.get());
  // Two pixels larger than the picture area on each side: 26 to 670 around 28 to 668, and 58 to
  // 422 around 60 to 420. This leaves a thin dark border around whatever is shown.
  auto stage = AddControl<FillControl>(page.get(), kFillControl, "Select_BottomBkg",
                                       "relative:ltlt", 26, 58, 670, 422);
  stage->SetColor(82, 82, 82);
  stage_ = RefPtr<UIControlBase>(stage.get());
  lessonTitle_ = AddControl<TextControl>(page.get(), kTextControl, "roombottom_time",
                                         "relative:ltrt", 0, 54, 0, 84);
  lessonTitle_->SetTextColor(0, 0, 0);
  lessonTitle_->SetFontHeight(18);
  lessonTitle_->AddAlignment(18);
  fileButton_ = AddControl<ButtonControl>(page.get(), kButtonControl, "ppt_default_select",
                                          "relative:ltlt", 264, 114, 432, 162);
  fileButton_->SetImages(Skin("ppt_select_normal.png"), Skin("ppt_select_hover.png"),
                         Skin("ppt_select_hover.png"), Skin("ppt_select_normal.png"));
  fileButton_->AddEventHandler(events_.get());
  hint_ = AddControl<ImageControl>(page.get(), kImageControl, "ppt_default_text", "relative:ltlt",
                                   23, 246, 674, 404);
  hint_->SetImage(Skin("ppt_default_text.png"));
  // The page with the teacher's annotations, 640 × 360 like the stream.
  render_ = AddControl<RenderControl>(page.get(), kRenderControl, "Select_PptRender",
                                      "relative:ltlt", 28, 60, 668, 420);
  page_ = AddControl<ImageControl>(render_.get(), kImageControl, "Select_PptImage", "inherite");
  std::string current;
  // A presentation may already be loaded when the window is built; its page is then shown without
  // waiting for an event.
  services_.presentations->GetCurrentPage(&current);
  if (!current.empty())
    page_->SetImage(current);
  // The teacher's annotations over the page: part of the snapshot, so of the stream.
  drawdc_ = AddControl<DrawableControl>(render_.get(), kDrawableControl, "drawdc", "inherite");
  drawdc_->AddEventHandler(events_.get());
  loading_ = AddControl<ImageControl>(page.get(), kImageControl, "pptloadanis", "relative:ltlt",
                                      264, 110, 434, 280);
  loading_->SetImage(Skin("pptload1.png"));
  Show(loading_.get(), false);
  desktopShow_ = AddControl<ImageControl>(page.get(), kImageControl, "Select_DskShow",
                                          "relative:ltlt", 28, 60, 668, 420);
  desktopShow_->SetImage(Skin("desktop_mid.jpg"));
  cameraShow_ = AddControl<DibControl>(page.get(), kDibControl, "Select_CamShow", "relative:ltlt",
                                       28, 60, 668, 420);
  // The buttons differ in width but share the picture's centre line, x = (28 + 668) / 2 = 348; the
  // first, from 296 to 400, is centred exactly there.
  const struct {
    const char* name;
    int left, right;
    const char* normal;
    const char* hover;
    const char* down;
  } begins[3] = {
      {"PptBeginBtn", 296, 400, "ppt_begin_normal.png", "ppt_begin_hover.png",
       "ppt_begin_down.png"},
      {"CamBeginBtn", 283, 414, "cam_begin_normal.png", "cam_begin_hover.png",
       "cam_begin_down.png"},
      {"DskBeginBtn", 277, 420, "dsk_begin_normal.png", "dsk_begin_hover.png",
       "dsk_begin_down.png"},
  };
  // The index is also the tab number and the class mode, which SelectTab and SelectClassMode rely
  // on.
  for (int i = 0; i < 3; ++i) {
    begin_[i] =
        AddControl<ButtonControl>(page.get(), kButtonControl, begins[i].name, "relative:ltlt",
                                  begins[i].left, 443, begins[i].right, 479);
    SetButtonPictures(begin_[i].get(), begins[i].normal, begins[i].hover, begins[i].down);
    begin_[i]->AddEventHandler(events_.get());
  }
  // The annotation toolbar, painted after the render control so that it never reaches
  // the snapshot.
  toolfather_ = AddControl<UIControlBase>(page.get(), kLayoutControl, "toolfather", "relative:ltlt",
                                          190, 345, 506, 420);
  tool_.Build(toolfather_.get());
  // From here the toolbar reports tool, page and style choices to the On... methods below, which
  // pass them to the drawing surface.
  tool_.SetEventSink(this);
  const struct {
    const char* tool;
    const char* file;
  } cursors[] = {{"pencil", "pencil.cur"},       {"arrow", "arrow.cur"},
                 {"rectangle", "rectangle.cur"}, {"eraser", "eraser.cur"},
                 {"ellipse", "rectangle.cur"},   {"text", "text.cur"}};
  // The names must match those OnToolChosen hands to SetTool. The ellipse shares the rectangle's
  // cursor.
  for (const auto& c : cursors)
    drawdc_->SetToolCursor(c.tool, Skin(c.file));

  // The controller and the controls get plain pointers to these adapters, which this object owns.
  // They must stay alive until Detach has replaced the controller's targets with null.
  cameraAdapter_ = std::make_unique<DibControlAdapter>();
  cameraShow_->SetAdapter(cameraAdapter_.get());
  services_.drive->SetCameraTarget(cameraAdapter_.get());
  renderAdapter_ = std::make_unique<RenderControlAdapter>();
  render_->SetAdapter(renderAdapter_.get());
  services_.drive->SetPresentationTarget(renderAdapter_.get());

  // The result is kept so that the destructor removes the handler only if this registration
  // succeeded.
  listening_ = services_.presentations->AddHandler(kHandlerName, this);
  // Comes last because it shows, hides and enables controls created above and calls the
  // controller.
  SelectTab(0);
}

// May run more than once, as the destructor calls it again: the timer is killed only while the
// animation runs, and setting the targets to null a second time changes nothing here. The host
// window must still exist if the animation is running.
void TopModalSelect::Detach() {
  if (animating_ && host_)
    host_->KillTimer(AnimationTimerId());
  animating_ = false;
  if (cameraAdapter_ || renderAdapter_) {
    services_.drive->SetCameraTarget(nullptr);
    services_.drive->SetPresentationTarget(nullptr);
  }
}

// Hides both sets of controls first and then shows at most one, so no control of the previous
// state is left behind. With show false only the dark stage stays, as background for the camera
// and desktop tabs. With show true and no pages, the stage goes too and the file choice appears;
// with pages, the picture, drawing surface, toolbar and begin button appear.
void TopModalSelect::ShowPresentationPage(bool show) {
  UIControlBase* pageParts[] = {page_.get(),   drawdc_.get(),   toolfather_.get(),
                                render_.get(), begin_[0].get(), stage_.get()};
  UIControlBase* choiceParts[] = {fileButton_.get(), lessonTitle_.get(), hint_.get()};
  for (UIControlBase* control : pageParts)
    Show(control, false);
  for (UIControlBase* control : choiceParts)
    Show(control, false);
  Show(loading_.get(), false);
  Show(stage_.get(), true);
  if (!show)
    return;
  // The first step hid the loading picture; a load still in progress needs it back, whichever set
  // of controls is shown next.
  if (animating_)
    Show(loading_.get(), true);
  if (services_.presentations->GetPageCount() == 0) {
    Show(stage_.get(), false);
    for (UIControlBase* control : choiceParts)
      Show(control, true);
  } else {
    for (UIControlBase* control : pageParts)
      Show(control, true);
  }
}

// Selecting the current tab again does nothing, so the preview mode is not sent twice. Otherwise
// everything belonging to the tabs is hidden before the new tab's parts are shown.
void TopModalSelect::SelectTab(int tab) {
  if (tab == tab_)
    return;
  tab_ = tab;
  ShowPresentationPage(false);
  Show(desktopShow_.get(), false);
  Show(begin_[2].get(), false);
  Show(cameraShow_.get(), false);
  Show(begin_[1].get(), false);
  services_.drive->SetPreviewMode(tab);
  if (tab == 0)
    ShowPresentationPage(true);
  else if (tab == 1)
    Show(cameraShow_.get(), true), Show(begin_[1].get(), true);
  else if (tab == 2)
    Show(desktopShow_.get(), true), Show(begin_[2].get(), true);
  if (tab <= 2) {
    // The tab on view is disabled, which gives it its "down" picture and makes ControlEvents
    // ignore clicks on it; the other two are enabled.
    for (int i = 0; i < 3; ++i)
      tabs_[i]->SetEnabled(i != tab);
  }
  root_->Invalidate();
}

// Works without asking; AskClassMode puts the question first. Repeating the current mode returns
// early, so the controller is not told again.
void TopModalSelect::SelectClassMode(int mode) {
  if (mode == classMode_)
    return;
  // Enabling all three first releases the button of the old mode without having to know which it
  // was. Going from 0 to 2, for example, leaves 0 and 1 enabled and 2 disabled.
  for (auto& button : begin_)
    button->SetEnabled(true);
  modeText_->SetText(kModeTexts[mode]);
  modeText_->Invalidate();
  // Mode 3 has no begin button, so the array must not be indexed with it.
  if (mode <= 2)
    begin_[mode]->SetEnabled(false);
  services_.drive->ChangeClassMode(mode);
  classMode_ = mode;
  root_->Invalidate();
}

void TopModalSelect::SetLessonTitle(const std::string& title) {
  lessonTitle_->SetText(title);
  lessonTitle_->Invalidate();
}

// Only a result of 1 changes the mode; any other result leaves the lesson as it is.
void TopModalSelect::AskClassMode(int mode, const char* title, const char* text) {
  if (box_.Show(title, text, 2, "确定", "取消") == 1)
    SelectClassMode(mode);
}

// Finds the control by comparing pointers, as one handler serves all buttons. Returns 1 for a
// control it knows and 0 for others.
int TopModalSelect::OnClick(UIControlBase* control) {
  for (int i = 0; i < 3; ++i) {
    if (control == tabs_[i].get()) {
      SelectTab(i);
      return 1;
    }
  }
  if (control == begin_[0].get())
    AskClassMode(0, "确定使用PPT上课吗？", "使用PPT上课模式后，将结束其他上课模式");
  else if (control == begin_[1].get())
    AskClassMode(1, "确定使用摄像头上课吗？", "使用摄像头上课模式后，将结束其他上课模式");
  else if (control == begin_[2].get())
    AskClassMode(2, "确定使用桌面上课吗？", "使用桌面上课模式后，将结束其他上课模式");
  else if (control == fileButton_.get())
    ChoosePresentationFile();
  else
    return 0;
  return 1;
}

int TopModalSelect::OnPress(UIControlBase* control) {
  // A press on the page closes the text style panel; the press goes on to the surface.
  if (control == drawdc_.get())
    tool_.ShowTextPanel(false);
  return 0;
}

// An empty name leaves the surface's current tool in place.
void TopModalSelect::OnToolChosen(PptTool*, const std::string& name) {
  if (!name.empty())
    drawdc_->SetTool(name);
}

// The page number passed in is not used: ShowPage asks the manager, so turns and finished loads
// take the same path.
void TopModalSelect::OnPageShown(PptTool*, int) {
  ShowPage();
}

void TopModalSelect::OnStyleChanged(PptTool*, std::uint32_t colorRef, int size) {
  drawdc_->SetTextColor(colorRef);
  drawdc_->SetTextSize(size);
}

void TopModalSelect::ChoosePresentationFile() {
  platform::gtk::OpenFileRequest request;
  request.owner = host_ ? host_->GetHwnd() : 0;
  request.title = "打开";
  request.filterName = "Files(*.ppt;*.pptx;*.odp)";
  request.extensions = {"ppt", "pptx", "odp"};
  // An open text box is committed before the dialog takes the focus.
  if (host_)
    host_->SetFocus();
  std::string path;
  {
    // Raises ModalDepth while the dialog runs its own loop. The block ends before the load starts,
    // so loading is not counted as part of the box.
    screens::ModalScope modal;
    path = platform::gtk::RunOpenFileDialog(request);
  }
  // An empty path means no file was chosen, and the current presentation stays.
  if (!path.empty())
    services_.presentations->LoadPresentation(path);
}

// A second load starting while the picture already turns must not set the timer again. Without a
// host window there is no timer to drive the frames, so nothing starts.
void TopModalSelect::StartAnimation() {
  if (animating_ || !host_)
    return;
  animating_ = true;
  host_->SetTimer(AnimationTimerId(), kAnimationMs);
  Show(loading_.get(), true);
  loading_->Invalidate();
}

// Also called when no animation runs, since ShowPage begins with it; then it only resets the
// picture. Going back to frame 1 makes the next load start from the first picture.
void TopModalSelect::StopAnimation() {
  if (animating_ && host_)
    host_->KillTimer(AnimationTimerId());
  animating_ = false;
  frame_ = 1;
  loading_->SetImage(Skin("pptload1.png"));
  Show(loading_.get(), false);
  pageBkg_->Invalidate();
}

// Brings the tab in line with the manager's current page. The animation stops first because
// ShowPresentationPage would otherwise show the loading picture again.
void TopModalSelect::ShowPage() {
  StopAnimation();
  std::string path;
  int page = services_.presentations->GetCurrentPage(&path);
  // The drawing belongs to the page: it goes when another page (or presentation) is
  // shown, not when a turn at either end of the deck showed the same page again.
  bool changed = pagesChanged_ || page != shownPage_;
  // Used up here, after changed was worked out. The flag covers a new deck opening at the same
  // page number as the old one, which comparing numbers alone would miss.
  pagesChanged_ = false;
  shownPage_ = page;
  if (path.empty()) {
    // No pages (a load that failed, or the pages were cleared): the tab shows the file
    // choice again instead of the last deck's picture.
    if (tab_ == 0)
      ShowPresentationPage(true);
    if (changed)
      drawdc_->Clear();
    root_->Invalidate();
    return;
  }
  if (tab_ == 0)
    ShowPresentationPage(true);
  // With no class mode chosen yet, the first page to be shown starts presentation mode without a
  // question. A mode already running, such as the camera, is left alone.
  if (classMode_ == 3)
    SelectClassMode(0);
  page_->SetImage(path);
  if (changed)
    drawdc_->Clear();
  root_->Invalidate();
}

void TopModalSelect::OnPptBeginLoad(PptManager*) {
  // Set again when the load finishes, because a page turn during the load would run ShowPage and
  // use the flag up.
  pagesChanged_ = true;
  StartAnimation();
}

void TopModalSelect::OnPptLoadFinish(PptManager*) {
  pagesChanged_ = true;
  // Every load ends here, also one that produced no page (a damaged file): the
  // animation must stop then too.
  ShowPage();
}

// Takes only its own timer's message. Checking animating_ also drops a tick that was already
// queued when the timer was killed, which would otherwise replace the first frame set by
// StopAnimation.
int TopModalSelect::FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam) {
  if (message != kWmTimer || wparam != AnimationTimerId() || !animating_)
    return 0;
  // Frames count from 1 to kAnimationFrames, matching the picture file names: the last one has
  // remainder 0 and so wraps to 1.
  frame_ = frame_ % kAnimationFrames + 1;
  loading_->SetImage(Skin("pptload" + std::to_string(frame_) + ".png"));
  loading_->Invalidate();
  return 1;
}
