/*
 * Builds a modal box from skin pictures and turns each way of leaving it into a result code. Run
 * builds the controls before it enters the modal loop; clicks then arrive through one shared
 * handler and close requests through a message filter. The update button is set from the check's
 * stored answer, or later from its callback, and both ways go through SetUpdateButton. The
 * destructor undoes the registrations made while building.
 */
#include "screens/about_dlg.h"

#include "base/version.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

// Ends the dialog with 0 on a close message, the same result as "cancelbtn"; other messages return
// 0 and are left alone.
class CloseAsCancel : public IHostMessageFilter {
 public:
  explicit CloseAsCancel(HostDialog* dialog) : dialog_(dialog) {}
  int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override {
    if (message != kWmClose)
      return 0;
    dialog_->EndDialog(0);
    return 1;
  }

 private:
  HostDialog* dialog_;
};

void SetButtonImages(ButtonControl* button, const char* normal, const char* hover) {
  button->SetNormalImage(Skin(normal));
  button->SetHoverImage(Skin(hover));
  button->SetPressedImage(Skin(hover));
  button->SetDisabledImage(Skin(normal));
}

}  // namespace

AboutDlg::AboutDlg(UpdateCheck& update)
    : update_(update), events_(MakeRef<screens::ControlEvents>()) {
  closeFilter_ = std::make_unique<CloseAsCancel>(&dialog_);
}

AboutDlg::~AboutDlg() {
  // Detach first, so that no answer reaches a box being torn down.
  update_.RemoveHandler(kHandlerName);
  events_->Reset();
  // The dialog holds a raw pointer to the filter, and closeFilter_, declared last, is destroyed
  // before dialog_, so it must be taken out here.
  dialog_.GetAdapter()->RemoveMessageFilter(closeFilter_.get());
  dialog_.DestroyWindow();
}

void AboutDlg::Build() {
  auto logo = AddControl<ImageControl>(nullptr, kImageControl, "logo", "inherite");
  if (!logo)
    return;
  logo->SetImage(Skin("about.png"));
  // The picture answers hit tests as a caption, the usual way to let a window be dragged by its
  // content.
  logo->SetHitTestCode(kHtCaption);
  auto version =
      AddControl<TextControl>(logo.get(), kTextControl, "", "relative:ltlt", 353, 122, 453, 142);
  version->SetText(std::string("V") + kProgramVersion);
  version->SetTextColor(screens::kMutedGrey.r, screens::kMutedGrey.g, screens::kMutedGrey.b);
  version->SetFontHeight(14);
  updateButton_ = AddControl<ButtonControl>(logo.get(), kButtonControl, "update", "relative:ltlt",
                                            221, 183, 409, 199);
  updateButton_->SetImages(Skin("about_update_no.png"), Skin("about_update_no.png"),
                           Skin("about_update_no.png"), Skin("about_update_no.png"));
  updateButton_->AddEventHandler(events_.get());
  auto ok = AddControl<ButtonControl>(logo.get(), kButtonControl, "okbtn", "relative:lblb", 190,
                                      -50, 290, -15);
  SetButtonImages(ok.get(), "box_ok_normal.png", "box_ok_hover.png");
  ok->AddEventHandler(events_.get());
  auto cancel = AddControl<ButtonControl>(logo.get(), kButtonControl, "cancelbtn", "relative:lblb",
                                          300, -50, 400, -15);
  SetButtonImages(cancel.get(), "box_cancel_normal.png", "box_cancel_hover.png");
  cancel->AddEventHandler(events_.get());

  // All three buttons share this handler and are told apart by control name; "update" leaves the
  // box open. The lambda captures this, hence the Reset in the destructor.
  events_->SetOnClick([this](UIControlBase* control) {
    std::string name = control->GetName();
    if (name == "okbtn")
      dialog_.EndDialog(1);
    else if (name == "cancelbtn")
      dialog_.EndDialog(0);
    else if (name == "update")
      update_.OpenUpdate();
    return 1;
  });
  dialog_.GetAdapter()->SetRoot(logo.get());
  dialog_.GetAdapter()->AddMessageFilter(closeFilter_.get());

  // Listen before asking, so that an answer cannot slip in between.
  update_.AddHandler(kHandlerName, this);
  if (update_.GetState() == UpdateCheck::kAnswered) {
    // No redraw: Run opens the window only after Build returns.
    SetUpdateButton(false);
  } else if (update_.GetState() == UpdateCheck::kNotAsked) {
    // No button until the check has answered.
    updateButton_->SetVisible(false);
    update_.Check();
  }
}

// Shows the button and makes it clickable only when a newer version is known.
void AboutDlg::SetUpdateButton(bool redraw) {
  if (!updateButton_)
    return;
  updateButton_->SetVisible(true);
  if (update_.HasNewVersion()) {
    updateButton_->SetImages(Skin("about_update_yes_normal.png"),
                             Skin("about_update_yes_hover.png"), Skin("about_update_yes_hover.png"),
                             Skin("about_update_yes_normal.png"));
    updateButton_->SetEnabled(true);
  } else {
    updateButton_->SetImages(Skin("about_update_no.png"), Skin("about_update_no.png"),
                             Skin("about_update_no.png"), Skin("about_update_no.png"));
    updateButton_->SetEnabled(false);
  }
  if (redraw)
    updateButton_->Invalidate();
}

// Ignores the arguments, since SetUpdateButton reads the result from update_.
void AboutDlg::OnNewVersion(UpdateCheck*, bool, const std::string&) {
  SetUpdateButton(true);
}

int AboutDlg::Run(HostWindowBase* owner) {
  Build();
  dialog_.SetTitle("提示");
  dialog_.SetSize({0, 0, 590, 441});
  dialog_.SetCentered(true);
  // Stays alive until DoModal has returned.
  screens::ModalScope modal;
  return dialog_.DoModal(owner ? owner->GetHwnd() : 0);
}
