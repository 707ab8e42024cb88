// veltrano-gallery: a development aid showing every control kind of the toolkit in its
// states in one host window, with a button that opens a modal dialog, edits with cue
// text, a password edit and a drop-down list. Runs on the UI thread's GLib loop.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/checkbox_control.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_registry.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/native_edit_control.h"
#include "uitoolkit/native_rich_edit_control.h"
#include "uitoolkit/render_control.h"
#include "uitoolkit/res_path.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/text_tip_control.h"
#include "uitoolkit/textlink_control.h"

using namespace UIControl;

namespace {

// Size of the main window handed to Create in Run; BuildPictures hides both names with the size of
// its picture.
constexpr int kWidth = 760;
constexpr int kHeight = 540;

// Makes a control of the given kind, names it, lays it out and hangs it under the parent. A null
// parent leaves it unattached, as the root of a tree. The name matters beyond display: OnLButtonUp
// and FindChildByName tell controls apart by it.
template <class T>
RefPtr<T> Add(UIControlBase* parent, int kind, const char* name, const char* rule, Rect n) {
  RefPtr<T> control = CreateControl<T>(kind);
  // An empty reference goes back to the caller when the factory gives no control. Several callers
  // use the result untested, so those kinds have to be registered before Build runs.
  if (!control)
    return control;
  control->SetName(name);
  control->SetLayout(rule, &n);
  if (parent)
    parent->AddChild(control.get());
  return control;
}

// Heading text in dark grey. The labels share one name, so a single one cannot be looked up by
// name; callers that want to change it use the returned reference, as the title bar does to turn
// its text white.
RefPtr<TextControl> Label(UIControlBase* parent,
                          const char* text,
                          Rect n,
                          unsigned align = 17,
                          int size = 14) {
  auto label = Add<TextControl>(parent, kTextControl, "label", "relative:ltlt", n);
  label->SetText(text);
  label->SetTextColor(51, 51, 51);
  label->SetFontHeight(size);
  label->AddAlignment(align);
  return label;
}

// The hover picture is passed twice, for the second and third state, so those two look alike; the
// last argument is the disabled picture.
void Buttons(ButtonControl* b, const char* normal, const char* hover, const char* disabled) {
  b->SetImages(GetResPath(normal), GetResPath(hover), GetResPath(hover), GetResPath(disabled));
}

// Owns the main window and receives the events of its controls: clicks through OnLButtonUp, list
// choices and edit focus through the two sink interfaces. Most of them end as a line of text in
// status_. Build has to run once before Run, since it makes the control tree and status_, which
// the handlers use without a test.
class Gallery : public DefaultUIEventHandler,
                public IComboBoxListEvent,
                public INativeEditControlEvent {
 public:
  void Build();
  int Run();

  int OnLButtonUp(UIControlBase* control, WParam, int, int) override;
  void OnSelectionChanged(ComboBoxListControl* combo) override;
  void OnFocusChanged(NativeEditControl* edit, bool focused) override;

 private:
  void Status(const std::string& text);
  int OpenDialog();
  void BuildPictures(UIControlBase* parent);
  void ShowSnapshot();

  HostWindow host_;
  // Empty until the end of Build; Status dereferences it, so no event may be reported before then.
  RefPtr<TextControl> status_;
  // The bitmap control shows a picture made here, later the render control's snapshot.
  DibControlAdapter dibAdapter_;
  // Attached to the render control in BuildPictures and asked for its picture in ShowSnapshot.
  RenderControlAdapter renderAdapter_;
  // The first frame given to the bitmap control points into these bytes, so they are a member and
  // not a local of BuildPictures. Resizing the vector would move them.
  std::vector<std::uint8_t> picture_;
  // Holds the pixels that the latest snapshot frame points to, until the next snapshot replaces
  // them.
  RenderSnapshot snapshot_;
};

// Colour bars as a camera would deliver them: 24-bit, bottom-up, rows padded to 4 bytes.
std::vector<std::uint8_t> ColourBars(int width, int height, int rowBytes) {
  // Blue comes first in each triple, so {0, 255, 255} is yellow and {0, 0, 255} is red. From left
  // to right the bars are white, yellow, cyan, green, magenta, red, blue and black.
  const std::uint8_t bars[][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                  {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
  // Zero-filled, so the padding at the end of a row stays 0. rowBytes must be at least width * 3,
  // or the writes of one row would run into the next.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Maps the column to one of eight bars and stays within 0 to 7 for x below width. With width
      // 63, x = 7 gives 56 / 63 = 0, x = 8 gives 64 / 63 = 1, and the last column gives 496 / 63 =
      // 7.
      const std::uint8_t* bgr = bars[x * 8 / width];
      // The lowest quarter of the picture (the first rows in memory) fades to grey.
      int shade = y < height / 4 ? 128 : 255;
      // Scales the three colour bytes: shade 255 leaves a value as it is, 128 turns 255 into 128,
      // and black stays black. With height 36 the faded rows are 0 to 8.
      for (int c = 0; c < 3; ++c)
        bytes[static_cast<std::size_t>(y) * rowBytes + x * 3 + c] =
            static_cast<std::uint8_t>(bgr[c] * shade / 255);
    }
  }
  return bytes;
}

// Fills the foot of the right column: a bitmap control with the colour bars, and beside it a
// render control whose picture a click copies into the bitmap. The positions continue below the
// notes field, which ends at 330.
void Gallery::BuildPictures(UIControlBase* parent) {
  Label(parent, "位图与渲染 (点击右侧取快照)", {0, 342, 310, 362});
  auto dib = Add<DibControl>(parent, kDibControl, "dib", "relative:ltlt", {0, 368, 148, 440});
  auto render =
      Add<RenderControl>(parent, kRenderControl, "render", "relative:ltlt", {160, 368, 310, 440});
  // Without both controls the pair has nothing to show, so the label is left standing alone and
  // Build goes on.
  if (!dib || !render)
    return;
  // The first frame goes in through the control; ShowSnapshot later passes its frame straight to
  // this adapter, so it needs no lookup of the control.
  dib->SetAdapter(&dibAdapter_);
  // 63 * 3 is not a multiple of 4, so anyone reading these rows must step by bytesPerRow; stepping
  // by width * 3 would slant the bars.
  constexpr int kWidth = 63, kHeight = 36, kRowBytes = 192;  // 189 bytes + 3 of padding
  picture_ = ColourBars(kWidth, kHeight, kRowBytes);
  DibFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.bytesPerRow = kRowBytes;
  frame.planes = 1;
  frame.bitsPerPixel = 24;
  frame.pixels = picture_.data();
  dib->SetFrame(frame);

  render->SetAdapter(&renderAdapter_);
  // A click then reaches OnLButtonUp under the name "render", which takes the snapshot.
  render->AddEventHandler(this);
  auto back = Add<FillControl>(render.get(), kFillControl, "renderbkg", "inherite", {});
  back->SetColor(51, 66, 89);
  auto stripe =
      Add<FillControl>(render.get(), kFillControl, "renderstripe", "relative:ltrt", {0, 0, 0, 8});
  stripe->SetColor(248, 107, 79);
  // Starts at 8, where the stripe above ends, so the text is centred in the area that the stripe
  // leaves free.
  auto text =
      Add<TextControl>(render.get(), kTextControl, "rendertext", "relative:ltrb", {0, 8, 0, 0});
  text->SetText("渲染区域");
  text->SetTextColor(255, 255, 255);
  text->SetFontHeight(16);
  text->AddAlignment(18);
}

// Copies what the render control last drew into the bitmap control. Without a picture yet it says
// so in the status line and leaves the bitmap as it was.
void Gallery::ShowSnapshot() {
  RenderSnapshot snapshot;
  if (!renderAdapter_.GetSnapshot(snapshot)) {
    Status("渲染区域还没有画过");
    return;
  }
  // Filled as a local first, so a failed call cannot damage the picture on show. The move gives up
  // the previous pixels, which the adapter's last frame may still point to, so SetFrame has to
  // follow before the loop gets to paint again.
  snapshot_ = std::move(snapshot);
  DibFrame frame;
  frame.width = snapshot_.width;
  frame.height = snapshot_.height;
  frame.bytesPerRow = snapshot_.bytesPerRow;
  frame.planes = 1;
  frame.bitsPerPixel = snapshot_.bitsPerPixel;
  frame.pixels = snapshot_.pixels.get();
  dibAdapter_.SetFrame(frame);
  Status("快照 " + std::to_string(snapshot_.width) + " × " + std::to_string(snapshot_.height) +
         " 显示在左侧位图中");
}

// Builds the control tree from the root down, then hands the root to the window's adapter. The
// window itself is created later, in Run. Names given here have to match the ones OnLButtonUp
// compares with.
void Gallery::Build() {
  // The root. The page below is inset by 1 on each side, so this colour remains visible as a thin
  // frame around the window.
  auto edge = Add<FillControl>(nullptr, kFillControl, "eage", "inherite", {});
  edge->SetColor(51, 66, 89);
  // Makes the area count as title bar, the part by which a window is dragged.
  edge->SetHitTestCode(kHtCaption);
  auto page =
      Add<FillControl>(edge.get(), kFillControl, "mainbkg", "relative:ltrb", {1, 1, -1, -1});
  page->SetColor(242, 242, 242);
  auto bar = Add<FillControl>(page.get(), kFillControl, "nc", "relative:ltrt", {0, 0, 0, 34});
  bar->SetColor(51, 66, 89);
  bar->SetHitTestCode(kHtCaption);
  auto logo = Add<ImageControl>(bar.get(), kImageControl, "logo", "relative:ltlt", {12, 7, 64, 28});
  logo->SetImage(GetResPath("box_logo.png"));
  // The logo covers part of the bar, so it carries the caption code as well.
  logo->SetHitTestCode(kHtCaption);
  auto title = Label(bar.get(), "控件库 · 每种控件与其状态", {76, 0, 400, 34}, 17, 14);
  title->SetTextColor(255, 255, 255);
  // The rule anchors both sides to the right edge: from -29 to -12 is a button 17 wide that keeps
  // its place if the bar's width changes. The minimise button, from -58 to -41, sits 12 further
  // left.
  auto close =
      Add<ButtonControl>(bar.get(), kButtonControl, "closebtn", "relative:rtrt", {-29, 8, -12, 26});
  Buttons(close.get(), "close_normal.png", "close_hover.png", "close_hover.png");
  close->AddEventHandler(this);
  auto min =
      Add<ButtonControl>(bar.get(), kButtonControl, "minbtn", "relative:rtrt", {-58, 8, -41, 26});
  Buttons(min.get(), "min_normal.png", "min_hover.png", "min_normal.png");
  min->AddEventHandler(this);

  // Left column: buttons, check boxes, radio buttons, text, links, pictures, fills.
  auto left =
      Add<LayoutControl>(page.get(), kLayoutControl, "left", "relative:ltlb", {20, 50, 400, -40});
  Label(left.get(), "按钮", {0, 0, 60, 20});
  auto enter =
      Add<ButtonControl>(left.get(), kButtonControl, "enter", "relative:ltlt", {0, 26, 100, 66});
  Buttons(enter.get(), "enterroom_normal.png", "enterroom_hover.png", "enterroom_disable.png");
  // No branch of OnLButtonUp knows this name, so a click simply shows it in the status line.
  enter->AddEventHandler(this);
  auto disabled = Add<ButtonControl>(left.get(), kButtonControl, "enter_disabled", "relative:ltlt",
                                     {110, 26, 210, 66});
  Buttons(disabled.get(), "enterroom_normal.png", "enterroom_hover.png", "enterroom_disable.png");
  disabled->SetEnabled(false);
  auto dialog = Add<ButtonControl>(left.get(), kButtonControl, "opendialog", "relative:ltlt",
                                   {220, 28, 320, 63});
  Buttons(dialog.get(), "msgbox_ok_normal.png", "msgbox_ok_hover.png", "msgbox_ok_normal.png");
  dialog->SetText("打开对话框");
  // Goes through pointers to the four colour setters, so the caption is white in each state; a
  // state left out would keep the control's own default colour.
  for (auto set : {&ButtonControl::SetNormalTextColor, &ButtonControl::SetHoverTextColor,
                   &ButtonControl::SetPressedTextColor, &ButtonControl::SetDisabledTextColor})
    (dialog.get()->*set)(255, 255, 255);
  dialog->TextPart()->SetFontHeight(14);
  dialog->AddEventHandler(this);

  Label(left.get(), "复选框与单选按钮", {0, 80, 200, 100});
  // The index is the state number given to SetBoxImage below, so the order has to stay normal,
  // hover, pressed, disabled.
  const char* boxes[] = {"check_normal.png", "check_hover.png", "check_pressed.png",
                         "check_disabled.png"};
  struct BoxRow {
    const char* name;
    const char* text;
    int x;
    bool checked;
    bool enabled;
  };
  // The three rows cover checked, unchecked, and checked but disabled. A box is 100 wide, so x =
  // 110 spans 110 to 210 and leaves a gap of 10 to its neighbours.
  for (const BoxRow& row :
       {BoxRow{"check1", "记住密码", 0, true, true}, BoxRow{"check2", "自动登录", 110, false, true},
        BoxRow{"check3", "不可用", 220, true, false}}) {
    auto box = Add<CheckboxControl>(left.get(), kCheckboxControl, row.name, "relative:ltlt",
                                    {row.x, 106, row.x + 100, 126});
    for (int state = 0; state < 4; ++state)
      box->SetBoxImage(state, GetResPath(boxes[state]));
    box->SetCheckImage(GetResPath("check_mark.png"));
    box->SetText(row.text);
    box->TextPart()->SetTextColor(51, 51, 51);
    box->SetChecked(row.checked);
    box->SetEnabled(row.enabled);
    box->AddEventHandler(this);
  }
  for (int i = 0; i < 2; ++i) {
    auto radio = Add<RadioButtonControl>(left.get(), kRadioButtonControl, i ? "radio2" : "radio1",
                                         "relative:ltlt", {i * 110, 134, i * 110 + 100, 154});
    // There are four states but two box pictures: pressed shares the hover one and disabled the
    // normal one.
    radio->SetBoxImage(0, GetResPath("radio_normal.png"));
    radio->SetBoxImage(1, GetResPath("radio_hover.png"));
    radio->SetBoxImage(2, GetResPath("radio_hover.png"));
    radio->SetBoxImage(3, GetResPath("radio_normal.png"));
    radio->SetCheckImage(GetResPath("radio_mark.png"));
    radio->SetText(i ? "摄像头" : "桌面");
    radio->TextPart()->SetTextColor(51, 51, 51);
    // Starts with just the first one on. From then on OnLButtonUp keeps the two exclusive by
    // setting both after a click.
    radio->SetChecked(i == 0);
    radio->AddEventHandler(this);
  }

  Label(left.get(), "文字对齐", {0, 166, 200, 186});
  struct AlignSample {
    const char* text;
    unsigned align;
    int x;
  };
  // The number in the text is the alignment value being shown, so a sample's label and its align
  // field have to change together.
  for (const AlignSample& s : {AlignSample{"左下 9", 9, 0}, AlignSample{"居中 18", 18, 120},
                               AlignSample{"右中 20", 20, 240}}) {
    // A grey fill with a white one inset by 1 makes a thin border, against which the text's
    // alignment can be judged.
    auto frame = Add<FillControl>(left.get(), kFillControl, "frame", "relative:ltlt",
                                  {s.x, 190, s.x + 110, 230});
    frame->SetColor(204, 204, 204);
    auto inner =
        Add<FillControl>(frame.get(), kFillControl, "inner", "relative:ltrb", {1, 1, -1, -1});
    inner->SetColor(255, 255, 255);
    auto text =
        Add<TextControl>(inner.get(), kTextControl, "sample", "relative:ltrb", {4, 2, -4, -2});
    text->SetText(s.text);
    text->SetTextColor(51, 51, 51);
    text->AddAlignment(s.align);
  }

  Label(left.get(), "链接与提示", {0, 242, 200, 262});
  auto link = Add<TextlinkControl>(left.get(), kTextlinkControl, "reg", "relative:ltlt",
                                   {0, 268, 110, 288});
  link->SetNormalColor(12, 109, 255);
  link->SetDisabledColor(12, 109, 255);
  link->SetText("立即免费注册");
  link->SetFontHeight(14);
  link->AddEventHandler(this);
  auto tip = Add<TextTipControl>(left.get(), kTextTipControl, "tip", "relative:ltlt",
                                 {130, 258, 290, 302});
  tip->SetImage(GetResPath("tip_bkg.png"));
  for (TextlinkControl* part : {tip->TextPart(), tip->TextPart2()}) {
    part->SetNormalColor(248, 107, 79);
    part->SetDisabledColor(248, 107, 79);
    part->SetFontHeight(13);
  }
  // Positions inside the tip, not the column: two lines of 14 each, 4 to 18 and 18 to 32, within
  // the tip's height of 44.
  tip->TextPart()->SetLayout("relative:ltlt", 10, 4, 150, 18);
  tip->TextPart2()->SetLayout("relative:ltlt", 10, 18, 150, 32);
  tip->SetText("网络已断开");
  tip->SetText2("请检查网络连接");

  Label(left.get(), "图片 (PNG 与 JPEG)", {0, 312, 200, 332});
  auto png =
      Add<ImageControl>(left.get(), kImageControl, "png", "relative:ltlt", {0, 338, 148, 421});
  png->SetImage(GetResPath("loginlogo.png"));
  auto jpeg =
      Add<ImageControl>(left.get(), kImageControl, "jpeg", "relative:ltlt", {160, 340, 280, 420});
  jpeg->SetImage(GetResPath("gallery_photo.jpg"));
  auto mark =
      Add<ImageControl>(left.get(), kImageControl, "mark", "relative:ltlt", {300, 352, 357, 409});
  mark->SetImage(GetResPath("gantanhao.png"));

  const int palette[][3] = {{51, 66, 89}, {248, 107, 79},  {242, 242, 242},
                            {51, 51, 51}, {204, 204, 204}, {134, 134, 134}};
  // The count has to match the rows of the palette. A swatch is 32 wide at a step of 40, so the
  // last one spans 200 to 232.
  for (int i = 0; i < 6; ++i) {
    auto swatch = Add<FillControl>(left.get(), kFillControl, "swatch", "relative:ltlt",
                                   {i * 40, 432, i * 40 + 32, 446});
    swatch->SetColor(palette[i][0], palette[i][1], palette[i][2], 255);
  }
  auto line =
      Add<ColorLineControl>(left.get(), kColorLineControl, "line", "relative:lbrb", {0, 0, 0, 0});
  line->SetColor(204, 204, 204);

  // Right column: edits and the drop-down list.
  auto right = Add<LayoutControl>(page.get(), kLayoutControl, "right", "relative:rtrb",
                                  {-330, 50, -20, -40});
  Label(right.get(), "输入框", {0, 0, 200, 20});
  auto user = Add<NativeEditControl>(right.get(), kNativeEditControl, "username", "relative:ltrt",
                                     {0, 26, 0, 72});
  auto password = Add<NativeEditControl>(right.get(), kNativeEditControl, "password",
                                         "relative:ltrt", {0, 86, 0, 132});
  // Both edits are needed: if one is missing, the other stays as created, without cue text,
  // pictures or event sink.
  if (user && password) {
    user->SetCueText("请输入登录手机号");
    user->SetNormalImage(GetResPath("username_normal.png"));
    user->SetFocusImage(GetResPath("username_hover.png"));
    password->SetCueText("输入登录密码");
    password->SetPasswordMode();
    password->SetNormalImage(GetResPath("password_normal.png"));
    password->SetFocusImage(GetResPath("password_hover.png"));
    for (NativeEditControl* edit : {user.get(), password.get()}) {
      edit->SetMargins(52, 11, 4, 11);
      edit->SetFont(16);
      edit->SetTextColor(169, 169, 169);
      edit->SetEventSink(this);
    }
  }
  Label(right.get(), "下拉列表", {0, 146, 200, 166});
  auto combo = Add<ComboBoxListControl>(right.get(), kComboBoxListControl, "devices",
                                        "relative:ltlt", {0, 172, 200, 202});
  if (combo) {
    combo->SetBackgroundImage(GetResPath("combo_bkg.png"));
    combo->SetMargins(5, 0, 25, 0);
    for (const char* item : {"默认麦克风", "USB 麦克风", "耳机麦克风"})
      combo->AddString(item);
    combo->SetCurSel(0);
    // Set after SetCurSel, so the initial choice cannot reach OnSelectionChanged, which would use
    // status_ before it is made below.
    combo->SetEventSink(this);
  }
  Label(right.get(), "多行文本", {0, 214, 200, 234});
  auto rich = Add<NativeRichEditControl>(right.get(), kNativeRichEditControl, "notes",
                                         "relative:ltrt", {0, 240, 0, 330});
  if (rich)
    rich->SetText("课堂笔记：\n第一页 · 开场");
  BuildPictures(right.get());

  // Anchored to the bottom edge from -32 to -10, below the two columns, which stop at -40.
  status_ =
      Add<TextControl>(page.get(), kTextControl, "status", "relative:lbrb", {20, -32, -20, -10});
  status_->SetTextColor(134, 134, 134);
  status_->AddAlignment(17);
  status_->SetText("就绪");

  host_.GetAdapter()->SetRoot(edge.get());
}

// Creates and shows the window, then blocks in the loop. Gives 1 when the window cannot be
// created, otherwise the loop's result, which is what main returns. It uses the current thread's
// loop, so main must have made one.
int Gallery::Run() {
  if (!host_.Create(0, {0, 0, kWidth, kHeight}, "Veltrano 控件库"))
    return 1;
  // Centred while still hidden, so the window does not jump after it appears.
  host_.CenterWindow(0);
  host_.ShowWindow(true);
  return platform::MessageLoop::Current()->Run();
}

// Shows the text and asks for a repaint of the status line; the drawing happens once control is
// back in the loop.
void Gallery::Status(const std::string& text) {
  status_->SetText(text);
  status_->Invalidate();
}

// Tells controls apart by name and returns 1 in each case. A name without a branch is reported in
// the status line, so a new control with this handler needs no code here until it should do
// something.
int Gallery::OnLButtonUp(UIControlBase* control, WParam, int, int) {
  std::string name = control->GetName();
  if (name == "closebtn") {
    host_.DestroyWindow();
    // Destroying the window does not by itself return from Run here; the posted quit does, with
    // result 0.
    platform::MessageLoop::Current()->PostQuit(0);
  } else if (name == "minbtn") {
    host_.Minimize();
  } else if (name == "render") {
    ShowSnapshot();
  } else if (name == "opendialog") {
    // OpenDialog returns after the dialog has closed, so the status line changes only then, to 1
    // or 2 when a button closed it.
    Status("对话框返回 " + std::to_string(OpenDialog()));
  } else if (name == "radio1" || name == "radio2") {
    auto* root = host_.GetAdapter()->GetRoot();
    // Sets both from the clicked name: a click on radio2 clears radio1 and checks radio2, and a
    // click on the one already on leaves it on. The lookup is used untested and the cast is
    // unchecked, so both names must exist and belong to check box types.
    for (const char* radio : {"radio1", "radio2"})
      static_cast<CheckboxControl*>(root->FindChildByName(radio))->SetChecked(name == radio);
    Status("选择 " + name);
  } else {
    Status("点击 " + name);
  }
  return 1;
}

// Ends the dialog that holds the clicked button. It finds the dialog through the button's window
// handle, so it stores no pointer to it; if the host is not a HostDialog, the click does nothing.
class DialogButtons : public DefaultUIEventHandler {
 public:
  int OnLButtonUp(UIControlBase* control, WParam, int, int) override {
    if (auto* dialog = dynamic_cast<HostDialog*>(FindHost(control->GetHwnd())))
      dialog->EndDialog(control->GetName() == "okbtn" ? 1 : 2);
    return 1;
  }
};

// Builds a new tree on each call, runs the dialog and returns the number given to EndDialog: 1 for
// okbtn, 2 for cancelbtn. The dialog is a local, which works because DoModal returns only after it
// has ended.
int Gallery::OpenDialog() {
  HostDialog dialog;
  auto edge = Add<FillControl>(nullptr, kFillControl, "eage", "inherite", {});
  edge->SetColor(82, 82, 82);
  edge->SetHitTestCode(kHtCaption);
  auto page =
      Add<FillControl>(edge.get(), kFillControl, "mainbkg", "relative:ltrb", {1, 1, -1, -1});
  page->SetColor(255, 255, 255);
  // The page hides nearly the whole root, so it needs the caption code too if the dialog is to be
  // dragged by its surface.
  page->SetHitTestCode(kHtCaption);
  auto logo =
      Add<ImageControl>(edge.get(), kImageControl, "logo", "relative:ltlt", {211, 40, 268, 97});
  logo->SetImage(GetResPath("gantanhao.png"));
  auto title =
      Add<TextControl>(edge.get(), kTextControl, "title", "relative:ltrt", {0, 122, 0, 152});
  title->SetText("模态对话框");
  title->SetTextColor(42, 42, 42);
  title->SetFontHeight(18);
  title->AddAlignment(34);
  auto info = Add<TextControl>(edge.get(), kTextControl, "info", "relative:ltrt", {0, 157, 0, 177});
  info->SetText("主窗口在对话框关闭前不可用");
  info->SetTextColor(117, 117, 117);
  info->AddAlignment(34);
  auto handler = MakeRef<DialogButtons>();
  // 490 is the dialog's width of 480 plus the gap of 10 that the step of 110 counts after the
  // second button. That gives t = 135, so the buttons span 135 to 235 and 245 to 345, centred on
  // 240.
  int t = (490 - 2 * 110) / 2;
  const char* names[] = {"okbtn", "cancelbtn"};
  const char* texts[] = {"确定", "取消"};
  for (int i = 0; i < 2; ++i) {
    auto button = Add<ButtonControl>(page.get(), kButtonControl, names[i], "relative:lblb",
                                     {t + i * 110, -70, t + i * 110 + 100, -35});
    if (i == 0)
      Buttons(button.get(), "msgbox_ok_normal.png", "msgbox_ok_hover.png", "msgbox_ok_normal.png");
    else
      Buttons(button.get(), "msgbox_cancel_normal.png", "msgbox_cancel_hover.png",
              "msgbox_cancel_normal.png");
    button->SetText(texts[i]);
    for (auto set : {&ButtonControl::SetNormalTextColor, &ButtonControl::SetHoverTextColor,
                     &ButtonControl::SetPressedTextColor, &ButtonControl::SetDisabledTextColor})
      (button.get()->*set)(255, 255, 255);
    // One handler serves both buttons; it tells them apart by name.
    button->AddEventHandler(handler.get());
  }
  dialog.GetAdapter()->SetRoot(edge.get());
  dialog.SetTitle("Veltrano 对话框");
  dialog.SetSize({0, 0, 480, 320});
  dialog.SetCentered(true);
  // The main window is passed as owner, and the call runs a loop of its own until a button ends
  // the dialog.
  return dialog.DoModal(host_.GetHwnd());
}

// Reads the chosen entry back from the list; the text stays empty unless GetLBText fills it.
void Gallery::OnSelectionChanged(ComboBoxListControl* combo) {
  std::string text;
  combo->GetLBText(combo->GetCurSel(), &text);
  Status("下拉列表选择 " + text);
}

// Shared by the two edits, so the name in the message shows which one gained or lost the focus.
void Gallery::OnFocusChanged(NativeEditControl* edit, bool focused) {
  Status(edit->GetName() + (focused ? " 获得焦点" : " 失去焦点"));
}

}  // namespace

int main() {
  // Made first, so it is there when Run asks for the current loop, and destroyed last, after the
  // gallery reference is released.
  platform::MessageLoop loop(platform::MessageLoop::Pump::kGlib);
  if (!InitHostWindows()) {
    std::fprintf(stderr, "veltrano-gallery: no display\n");
    return 1;
  }
  // Has to come before Build, which creates its controls through the factory.
  RegisterToolkitControls();
  // Lives as long as the program: its own reference keeps the handler lists from
  // freeing it.
  auto gallery = MakeRef<Gallery>();
  gallery->Build();
  return gallery->Run();
}
