/*
 * Builds the dialog's control tree, switches between three pages stacked in one place and funnels
 * the ways out into Close. Run builds the tree first, then enters the modal loop; clicks on tabs
 * and box buttons arrive in OnClick through the shared events_ object and are told apart by
 * control name. SelectPage finds layouts and tabs by those same names, so a name changed in Build
 * must change there too. Close runs its body once and may be called again from Run and the
 * destructor.
 */
#include "devicetest/device_check.h"

#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

// The window manager's close request closes like "cancelbtn".
class DeviceCheck::CloseFilter : public IHostMessageFilter {
 public:
  explicit CloseFilter(DeviceCheck* check) : check_(check) {}
  int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override {
    if (message != kWmClose)
      return 0;
    check_->Close();
    return 1;
  }

 private:
  DeviceCheck* check_;
};

namespace {

// The fourth picture is the disabled one. A tab gets its selected picture there because SelectPage
// marks the current tab by disabling it.
void PageButton(ButtonControl* button, const char* normal, const char* selected) {
  button->SetImages(Skin(normal), Skin(selected), Skin(selected), Skin(selected));
}

void BoxButton(ButtonControl* button, const char* normal, const char* hover) {
  button->SetImages(Skin(normal), Skin(hover), Skin(hover), Skin(normal));
}

}  // namespace

DeviceCheck::DeviceCheck(std::string networkTestUrl)
    : events_(MakeRef<screens::ControlEvents>()),
      closeFilter_(std::make_unique<CloseFilter>(this)),
      network_(std::move(networkTestUrl)) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// Close comes first so the pages let go of their controls while the tree still exists. The click
// lambda and closeFilter_ both point back to this object, so they are detached before the window
// and the members go.
DeviceCheck::~DeviceCheck() {
  Close();
  events_->Reset();
  dialog_.GetAdapter()->RemoveMessageFilter(closeFilter_.get());
  dialog_.DestroyWindow();
}

void DeviceCheck::Build() {
  auto edge = AddControl<FillControl>(nullptr, kFillControl, "eage", "inherite");
  if (!edge)
    return;
  edge->SetColor(172, 172, 172, 255);
  edge->SetHitTestCode(kHtCaption);
  // Inset by one pixel on each side, so the grey of the parent stays visible as the window's
  // border.
  auto main =
      AddControl<FillControl>(edge.get(), kFillControl, "mainbkg", "relative:ltrb", 1, 1, -1, -1);
  main->SetColor(255, 255, 255);
  auto title =
      AddControl<TextControl>(main.get(), kTextControl, "title", "relative:ltrt", 15, 0, 0, 40);
  title->SetText("设备测试");
  title->SetTextColor(42, 42, 42);
  title->SetFontHeight(18);
  title->AddAlignment(17);
  title->SetHitTestCode(kHtCaption);
  auto topLine = AddControl<ColorLineControl>(main.get(), kColorLineControl, "m_pTopLine",
                                              "relative:ltrt", 0, 40, 0, 40);
  topLine->SetColor(233, 233, 233);
  auto selectLine = AddControl<ColorLineControl>(main.get(), kColorLineControl, "m_pSelectLine",
                                                 "relative:ltrt", 15, 95, -15, 95);
  selectLine->SetColor(233, 233, 233);
  struct Tab {
    const char* name;
    int left;
    const char* normal;
    const char* selected;
  };
  for (const Tab& tab : {Tab{"network", 15, "test_network_normal.png", "test_network_sel.png"},
                         Tab{"audio", 115, "test_audio_normal.png", "test_audio_sel.png"},
                         Tab{"camera", 215, "test_camera_normal.png", "test_camera_sel.png"}}) {
    auto button = AddControl<ButtonControl>(main.get(), kButtonControl, tab.name, "relative:ltlt",
                                            tab.left, 55, tab.left + 60, 95);
    PageButton(button.get(), tab.normal, tab.selected);
    button->AddEventHandler(events_.get());
  }
  // The three page layouts share one rectangle, from the line under the tabs (95) to the strip
  // with the box buttons (65 from the bottom). Only one may be visible at a time, which SelectPage
  // sees to.
  auto networkFather = AddControl<LayoutControl>(main.get(), kLayoutControl, "networkfather",
                                                 "relative:ltrb", 0, 95, 0, -65);
  auto audioFather = AddControl<LayoutControl>(main.get(), kLayoutControl, "audiofather",
                                               "relative:ltrb", 0, 95, 0, -65);
  auto cameraFather = AddControl<LayoutControl>(main.get(), kLayoutControl, "camerafather",
                                                "relative:ltrb", 0, 95, 0, -65);
  auto bottomLine = AddControl<ColorLineControl>(main.get(), kColorLineControl, "m_pBottomLine",
                                                 "relative:lbrb", 0, -64, 0, -64);
  bottomLine->SetColor(233, 233, 233);
  auto ok = AddControl<ButtonControl>(main.get(), kButtonControl, "okbtn", "relative:lblb", 95, -50,
                                      195, -15);
  BoxButton(ok.get(), "box_ok_normal.png", "box_ok_hover.png");
  ok->AddEventHandler(events_.get());
  auto cancel = AddControl<ButtonControl>(main.get(), kButtonControl, "cancelbtn", "relative:lblb",
                                          210, -50, 310, -15);
  BoxButton(cancel.get(), "box_cancel_normal.png", "box_cancel_hover.png");
  cancel->AddEventHandler(events_.get());

  network_.Build(networkFather.get());
  audio_.Build(audioFather.get(), &dialog_);
  camera_.Build(cameraFather.get());
  // Each page starts hidden together with its children, after the pages have added their controls;
  // children added later would miss the ShowChildren call.
  for (LayoutControl* page : {networkFather.get(), audioFather.get(), cameraFather.get()}) {
    page->SetVisible(false);
    page->ShowChildren(false);
  }
  dialog_.GetAdapter()->SetRoot(edge.get());
  dialog_.GetAdapter()->AddMessageFilter(closeFilter_.get());
  // Must follow SetRoot, because SelectPage looks its controls up from the root. page_ is still
  // kNoPage here, so the call is not dismissed as a repeat.
  SelectPage(kNetworkPage);
}

// Hides all three pages and stops the camera and audio pages before the chosen one is shown, so it
// need not know which page was open. From audio to camera, for example, audio_ gets Shown(false)
// before camera_ gets Shown(true). Choosing the current page returns early and does not restart
// its device.
void DeviceCheck::SelectPage(Page page) {
  if (page == page_)
    return;
  page_ = page;
  UIControlBase* root = dialog_.GetAdapter()->GetRoot();
  if (!root)
    return;
  auto show = [root](const char* layout, const char* button, bool on) {
    if (UIControlBase* father = root->FindChildByName(layout)) {
      father->SetVisible(on);
      father->ShowChildren(on);
    }
    // The chosen tab is disabled, so it shows its selected picture.
    if (UIControlBase* tab = root->FindChildByName(button))
      tab->SetEnabled(!on);
  };
  show("networkfather", "network", false);
  show("camerafather", "camera", false);
  camera_.Shown(false);
  show("audiofather", "audio", false);
  audio_.Shown(false);
  if (page == kNetworkPage) {
    show("networkfather", "network", true);
  } else if (page == kAudioPage) {
    show("audiofather", "audio", true);
    audio_.Shown(true);
  } else if (page == kCameraPage) {
    show("camerafather", "camera", true);
    camera_.Shown(true);
  }
  if (UIControlBase* main = root->FindChildByName("mainbkg"))
    main->Invalidate();
}

int DeviceCheck::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  if (name == "network") {
    SelectPage(kNetworkPage);
  } else if (name == "audio") {
    SelectPage(kAudioPage);
  } else if (name == "camera") {
    SelectPage(kCameraPage);
  } else if (name == "okbtn") {
    // Both saves must run even when one fails. The camera's result is kept first and audio_.Save()
    // stands left of the &&, so a failed camera save cannot skip the microphone.
    bool cameraSaved = camera_.Save();
    settingsSaved_ = audio_.Save() && cameraSaved;
    Close();
  } else if (name == "cancelbtn") {
    Close();
  }
  return 1;
}

// closed_ is set before anything is released, so a nested or later call returns at once. The pages
// are released before the dialog ends; EndDialog is left out when no modal loop runs, as when the
// destructor closes a dialog that was never run.
void DeviceCheck::Close() {
  if (closed_)
    return;
  closed_ = true;
  network_.Release();
  camera_.Release();
  audio_.Release();
  if (dialog_.IsRunning())
    dialog_.EndDialog(0);
}

int DeviceCheck::Run(HostWindowBase* owner) {
  Build();
  dialog_.SetTitle("设备测试");
  dialog_.SetSize({0, 0, kWidth, kHeight});
  dialog_.SetCentered(true);
  screens::ModalScope modal;
  int result = dialog_.DoModal(owner ? owner->GetHwnd() : 0);
  // Releases the pages also when DoModal came back without a click or close request, for instance
  // because no window could be opened. After a normal close it does nothing.
  Close();
  return result;
}
