/*
 * Puts up a modal question with one to three buttons and returns which one was chosen. Show makes
 * a box for a single use; Run builds its controls, sets the dialog's size and title and blocks in
 * DoModal. A button click or a close request ends the dialog through EndDialog, and the code given
 * there is the answer the caller receives. The box therefore lives exactly as long as the call to
 * Show.
 */
#include "screens/message_box.h"

#include <algorithm>

#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

constexpr int kBoxWidth = 480;
constexpr int kBoxHeight = 320;

// A close request of the window manager answers like the second button.
class CloseAsSecond : public IHostMessageFilter {
 public:
  explicit CloseAsSecond(HostDialog* dialog) : dialog_(dialog) {}
  // The close request is claimed, so the dialog ends only through EndDialog with a definite
  // answer. This holds for a one-button box as well: closing it gives kSecond, not kFirst, and
  // callers that test for kFirst treat closing as a refusal.
  int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override {
    if (message != kWmClose)
      return 0;
    dialog_->EndDialog(MsgBox::kSecond);
    return 1;
  }

 private:
  // Borrowed from the MsgBox, which owns both the dialog and this filter.
  HostDialog* dialog_;
};

// Places a button 100 wide and 35 high, its top 70 pixels above the parent's lower edge. The hover
// picture also serves as the pressed one and the normal picture as the disabled one.
RefPtr<ButtonControl> AddButton(UIControlBase* parent,
                                const char* name,
                                int left,
                                const char* normal,
                                const char* hover,
                                const std::string& caption,
                                bool whiteCaption) {
  auto button = AddControl<ButtonControl>(parent, kButtonControl, name, "relative:lblb", left, -70,
                                          left + 100, -35);
  if (!button)
    return button;
  button->SetNormalImage(Skin(normal));
  button->SetHoverImage(Skin(hover));
  button->SetPressedImage(Skin(hover));
  button->SetDisabledImage(Skin(normal));
  button->SetText(caption);
  // Without the flag the caption keeps the control's own text colours; only the third button is
  // made that way.
  if (whiteCaption) {
    button->SetNormalTextColor(255, 255, 255);
    button->SetHoverTextColor(255, 255, 255);
    button->SetPressedTextColor(255, 255, 255);
    button->SetDisabledTextColor(255, 255, 255);
  }
  return button;
}

}  // namespace

// Keeps any count usable: 0 or less becomes 1, and 7 becomes 3.
int MsgBox::ClampButtonCount(int buttonCount) {
  return std::clamp(buttonCount, 1, 3);
}

// Centres the row of buttons. Each takes 110 pixels, 100 for itself and 10 for the gap after it,
// and the last gap does not count, hence 490 for a box 480 wide. One button starts at 190, two at
// 135, three at 80; with two, the row runs from 135 to 345 and leaves 135 on each side.
int MsgBox::FirstButtonLeft(int buttonCount) {
  return (490 - ClampButtonCount(buttonCount) * 110) / 2;
}

int MsgBox::Show(HostWindowBase* owner,
                 const std::string& title,
                 const std::string& text,
                 int buttonCount,
                 const std::string& button1,
                 const std::string& button2,
                 const std::string& button3) {
  // A local object, so its window and handlers are gone when the answer is returned. Without an
  // owner the box is opened with window handle 0.
  MsgBox box;
  return box.Run(owner ? owner->GetHwnd() : 0, title, text, buttonCount, button1, button2, button3);
}

MsgBox::MsgBox() : events_(MakeRef<screens::ControlEvents>()) {
  closeFilter_ = std::make_unique<CloseAsSecond>(&dialog_);
}

// The adapter knows closeFilter_ by plain pointer, so the filter is removed while it still exists,
// and the window is destroyed after that.
MsgBox::~MsgBox() {
  events_->Reset();
  dialog_.GetAdapter()->RemoveMessageFilter(closeFilter_.get());
  dialog_.DestroyWindow();
}

void MsgBox::Build(const std::string& title,
                   const std::string& text,
                   int buttonCount,
                   const std::string& button1,
                   const std::string& button2,
                   const std::string& button3) {
  int count = ClampButtonCount(buttonCount);
  auto eage = AddControl<FillControl>(nullptr, kFillControl, "eage", "inherite");
  if (!eage)
    return;
  eage->SetColor(82, 82, 82);
  // The caption code makes a press on the background act like one on a title bar, so the box can
  // be dragged although it has none.
  eage->SetHitTestCode(kHtCaption);
  auto mainbkg =
      AddControl<FillControl>(eage.get(), kFillControl, "mainbkg", "relative:ltrb", 1, 1, -1, -1);
  mainbkg->SetColor(255, 255, 255);
  mainbkg->SetHitTestCode(kHtCaption);
  auto logo = AddControl<ImageControl>(eage.get(), kImageControl, "logo", "relative:ltlt", 211, 40,
                                       268, 97);
  logo->SetImage(Skin("gantanhao.png"));
  logo->SetHitTestCode(kHtCaption);
  auto titleText =
      AddControl<TextControl>(eage.get(), kTextControl, "title", "relative:ltrt", 0, 122, 0, 152);
  titleText->SetText(title);
  titleText->SetTextColor(42, 42, 42);
  titleText->SetFontHeight(18);
  titleText->AddAlignment(kAlignCenter | kAlignBottom);
  auto info =
      AddControl<TextControl>(eage.get(), kTextControl, "info", "relative:ltrt", 0, 157, 0, 177);
  info->SetText(text);
  info->SetTextColor(117, 117, 117);
  info->AddAlignment(kAlignCenter | kAlignBottom);

  // The step of 110 used for the next two buttons must agree with the one in FirstButtonLeft, or
  // the row is no longer centred.
  int t = FirstButtonLeft(count);
  auto ok = AddButton(mainbkg.get(), "okbtn", t, "msgbox_ok_normal.png", "msgbox_ok_hover.png",
                      button1, true);
  ok->AddEventHandler(events_.get());
  // Buttons beyond the count are not created, so their captions are ignored.
  if (count >= 2) {
    auto cancel = AddButton(mainbkg.get(), "cancelbtn", t + 110, "msgbox_cancel_normal.png",
                            "msgbox_cancel_hover.png", button2, true);
    cancel->AddEventHandler(events_.get());
  }
  if (count == 3) {
    auto three = AddButton(mainbkg.get(), "threebtn", t + 220, "msgbox_cancel_normal.png",
                           "msgbox_cancel_hover.png", button3, false);
    three->AddEventHandler(events_.get());
  }
  // One handler serves all the buttons; the control name decides the answer. It is set before the
  // dialog runs, so no click can come too early.
  events_->SetOnClick([this](UIControlBase* control) {
    std::string name = control->GetName();
    if (name == "okbtn")
      dialog_.EndDialog(kFirst);
    else if (name == "cancelbtn")
      dialog_.EndDialog(kSecond);
    else if (name == "threebtn")
      dialog_.EndDialog(kThird);
    return 1;
  });
  dialog_.GetAdapter()->SetRoot(eage.get());
  dialog_.GetAdapter()->AddMessageFilter(closeFilter_.get());
}

int MsgBox::Run(WindowHandle owner,
                const std::string& title,
                const std::string& text,
                int buttonCount,
                const std::string& button1,
                const std::string& button2,
                const std::string& button3) {
  Build(title, text, buttonCount, button1, button2, button3);
  dialog_.SetTitle(screens::kProgramTitle);
  dialog_.SetSize({0, 0, kBoxWidth, kBoxHeight});
  dialog_.SetCentered(true);
  // Stays in force until DoModal has returned, since it is destroyed at the end of this function.
  screens::ModalScope modal;
  return dialog_.DoModal(owner);
}

// A plain notice with one button; there is nothing to choose, so the answer is dropped.
void ShowSettingsNotSavedBox(HostWindowBase* owner, const std::string& what) {
  MsgBox::Show(owner, "设置无法保存", "设置无法保存：" + what, 1, "确定");
}
