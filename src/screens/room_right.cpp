/*
 * Fills the room window's right column: a head with name and microphone meter, the preview stage,
 * and the chat page below. Build creates the controls and registers for login and room events;
 * Attach then connects the column to the controller's camera frames and sound, and Detach undoes
 * that. Sound buffers arrive in OnNewSource, which touches no control but posts the level to the
 * attached window, and FilterMessage turns that message into the meter's width. The corner panel's
 * choice goes to the controller through SelectCorner.
 */
#include "screens/room_right.h"

#include "media/audio/mic_level.h"
#include "platform/message_window.h"
#include "room/room_control.h"
#include "service/update_check.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/web_browser_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

struct CornerButton {
  const char* name;
  int left, top, right, bottom;
  const char* normal;
  const char* selected;
};

// The position is the meaning: index + 1 is the corner number given to SelectCorner and the
// controller, so 1 is left top and 4 is right bottom. Reordering the rows would change the
// corners.
constexpr CornerButton kCorners[4] = {
    {"roomright_campos_sel_lefttop", 31, 25, 81, 57, "cam_pos_lefttop_normal.png",
     "cam_pos_lefttop_sel.png"},
    {"roomright_campos_sel_righttop", 112, 25, 164, 57, "cam_pos_righttop_normal.png",
     "cam_pos_righttop_sel.png"},
    {"roomright_campos_sel_leftbottom", 31, 66, 81, 98, "cam_pos_leftbottom_normal.png",
     "cam_pos_leftbottom_sel.png"},
    {"roomright_campos_sel_rightbottom", 112, 66, 164, 98, "cam_pos_rightbottom_normal.png",
     "cam_pos_rightbottom_sel.png"},
};

}  // namespace

RoomRight::RoomRight(const RoomScreenServices& services)
    : services_(services), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// Detach comes first so that the controller lets go of liveAdapter_ and of this observer before
// the members are destroyed.
RoomRight::~RoomRight() {
  Detach();
  if (listening_) {
    services_.user->RemoveHandler(kHandlerName);
    services_.room->RemoveHandler(kHandlerName);
  }
  events_->Reset();
}

void RoomRight::Build(UIControlBase* parent) {
  owner_ = RefPtr<UIControlBase>(parent);
  auto head =
      AddControl<FillControl>(parent, kFillControl, "roomright_bkg", "relative:ltrt", 1, 0, 0, 50);
  head->SetColor(255, 255, 255);
  head_ = RefPtr<UIControlBase>(head.get());
  // The name has the band up to the microphone meter; a longer one ends in "…" there
  // instead of running over the meter and the corner button.
  name_ = AddControl<TextControl>(head.get(), kTextControl, "roomright_name", "relative:ltlt", 12,
                                  0, kMeterLeft - kNameGap, 50);
  name_->SetText("请登陆");
  name_->SetTextColor(screens::kDarkText.r, screens::kDarkText.g, screens::kDarkText.b);
  name_->AddAlignment(17);
  name_->SetEllipsize(true);
  auto meterBack = AddControl<FillControl>(head.get(), kFillControl, "", "relative:ltlt",
                                           kMeterLeft, 16, kMeterLeft + kMeterWidth, 33);
  meterBack->SetColor(255, 255, 255, 255);
  // Starts with right equal to left, so the meter is empty; FilterMessage later moves just the
  // right edge.
  meter_ = AddControl<FillControl>(head.get(), kFillControl, "micmeterbkg", "relative:ltlt",
                                   kMeterLeft, 16, kMeterLeft, 33);
  meter_->SetColor(80, 247, 72);
  auto mic = AddControl<ImageControl>(head.get(), kImageControl, "", "relative:ltlt", kMeterLeft,
                                      16, kMeterLeft + kMeterWidth, 33);
  mic->SetImage(Skin("room_audio_check_mic_img.png"));
  campos_ = AddControl<ButtonControl>(head.get(), kButtonControl, "roomright_campos",
                                      "relative:rtrt", -110, 17, -12, 33);
  std::string camposPicture = Skin("cam_pos_sel.png");
  campos_->SetImages(camposPicture, camposPicture, camposPicture, camposPicture);
  campos_->AddEventHandler(events_.get());

  auto stage = AddControl<FillControl>(parent, kFillControl, "Select_BottomBkg", "relative:ltrt", 0,
                                       50, 0, 234);
  stage->SetColor(82, 82, 82);
  // The default picture, the desktop picture and the live view share one rectangle;
  // ShowStaticDesktopPreview chooses between them.
  default_ = AddControl<ImageControl>(stage.get(), kImageControl, "roomright_default",
                                      "relative:ltrt", 2, 2, -2, 182);
  default_->SetImage(Skin("rightpreviewdefault.jpg"));
  desktop_ = AddControl<ImageControl>(stage.get(), kImageControl, "roomright_dsk_preview",
                                      "relative:ltrt", 2, 2, -2, 182);
  desktop_->SetImage(Skin("desktop_preview.jpg"));
  desktop_->SetVisible(false);
  live_ = AddControl<DibControl>(stage.get(), kDibControl, "roomright_preview", "relative:ltrt", 2,
                                 2, -2, 182);
  liveAdapter_ = std::make_unique<DibControlAdapter>();
  live_->SetAdapter(liveAdapter_.get());

  chat_ = AddControl<WebBrowserControl>(parent, kWebBrowserControl, "roomright_url",
                                        "relative:ltrb", 1, 234, 0, 0);

  // A child of the column and not of the head, because it reaches from 33 down to 147 while the
  // head ends at 50.
  panel_ = AddControl<ImageControl>(parent, kImageControl, "roomright_campos_sel_panel_bkg",
                                    "relative:rtrt", -205, 33, -12, 147);
  panel_->SetImage(Skin("cam_pos_sel_panel_bkg.png"));
  panel_->SetVisible(false);
  panel_->ShowChildren(false);
  for (int i = 0; i < 4; ++i) {
    const CornerButton& c = kCorners[i];
    corners_[i] = AddControl<ButtonControl>(panel_.get(), kButtonControl, c.name, "relative:ltlt",
                                            c.left, c.top, c.right, c.bottom);
    std::string selected = Skin(c.selected);
    // The chosen corner's button is a disabled one, so the selected picture has to be in the
    // disabled slot as well.
    corners_[i]->SetImages(Skin(c.normal), selected, selected, selected);
    corners_[i]->AddEventHandler(events_.get());
  }

  // Starts at right bottom. It needs the corner buttons, the panel and owner_, and it already
  // tells the controller, so services_.drive must be usable when Build runs.
  SelectCorner(4);
  services_.user->AddHandler(kHandlerName, this);
  // Called by hand to show the manager's present member name at once, without waiting for the next
  // login event.
  OnLoginFinish(services_.user, true);
  services_.room->AddHandler(kHandlerName, this);
  listening_ = true;
}

void RoomRight::Attach(WindowHandle window) {
  // A null window is ignored. The exchange also tells whether a window was attached before: if so,
  // the new one merely takes over the level messages, and the observer is not added a second time.
  if (!window || window_.exchange(window))
    return;
  services_.drive->SetPreviewTarget(liveAdapter_.get());
  services_.drive->AddAudioObserver(kAudioName, this);
}

void RoomRight::Detach() {
  // Only the first call after an Attach gets a window back from the exchange, so repeated calls do
  // nothing, the destructor's included. With window_ already 0, a buffer that still arrives posts
  // no message.
  if (window_.exchange(0) && services_.drive) {
    services_.drive->RemoveAudioObserver(kAudioName);
    services_.drive->SetPreviewTarget(nullptr);
  }
}

int RoomRight::OnClick(UIControlBase* control) {
  if (control == campos_.get()) {
    bool show = !panel_->IsVisible();
    panel_->SetVisible(show);
    panel_->ShowChildren(show);
    // The open panel lies over both head and stage, so the whole column is repainted.
    owner_->Invalidate();
    return 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (control == corners_[i].get()) {
      SelectCorner(i + 1);
      return 1;
    }
  }
  return 0;
}

// `corner` must be 1 to 4, as it is used unchecked as an index: 3 disables corners_[2], left
// bottom. Enabling all four first leaves exactly one disabled, and that one shows the selected
// picture. The panel closes with the choice.
void RoomRight::SelectCorner(int corner) {
  for (auto& button : corners_)
    button->SetEnabled(true);
  corners_[corner - 1]->SetEnabled(false);
  corner_ = corner;
  services_.drive->SetCameraCorner(corner);
  panel_->SetVisible(false);
  panel_->ShowChildren(false);
  owner_->Invalidate();
}

void RoomRight::ShowStaticDesktopPreview(bool on) {
  desktop_->SetVisible(on);
  default_->SetVisible(!on);
  live_->SetVisible(!on);
  if (UIControlBase* stage = desktop_->GetParent())
    stage->Invalidate();
}

// An empty frame replaces the last camera picture, which would otherwise stay in the control. Does
// nothing before Build.
void RoomRight::ClearPreview() {
  if (!live_)
    return;
  live_->SetFrame(DibFrame{});
  live_->Invalidate();
}

// False when the column is not built, the address is not accepted as a web address, or the browser
// refuses to navigate.
bool RoomRight::ShowChat(const std::string& address) {
  if (!chat_ || !IsWebAddress(address))
    return false;
  return chat_->Navigate(address) != 0;
}

void RoomRight::OnLoginFinish(UserManager* manager, bool ok) {
  // A failed login leaves the name as it was.
  if (!ok)
    return;
  name_->SetText(manager->GetMemberName());
  head_->Invalidate();
}

void RoomRight::OnLogout(UserManager*) {
  name_->SetText("请登陆");
  head_->Invalidate();
}

void RoomRight::OnFinish(VirtualRoom* room, int kind, int code, const std::string&) {
  // Only a successful entrance opens the chat; other replies, and a room without a chat address,
  // leave the browser as it is.
  if (kind != kRoomEntrance || code != 0)
    return;
  std::string address = room->GetChatUrl();
  if (!address.empty())
    ShowChat(address);
}

void RoomRight::OnNewSource(const std::string& name, DataBufferRef buffer) {
  if (name != kAudioName || !buffer || !buffer->data())
    return;
  long long now = services_.tickMs();
  // Lets a level through at most every 100 ms: after one at tick 1000, a buffer at 1099 is dropped
  // and one at 1100 is measured. The check stands before MicrophoneLevel, so dropped buffers cost
  // no calculation.
  if (now - lastMeterTick_ <= 99)
    return;
  lastMeterTick_ = now;
  int level = MicrophoneLevel(buffer->data(), buffer->length);
  // The window is read once into a local, so a Detach in between cannot turn the handle to 0
  // between test and use. The level travels raised by 100, so -40 would be sent as 60, and
  // MeterWidth receives that raised value.
  if (WindowHandle window = window_.load())
    platform::PostMessage(window, kWmMicLevel, 0, level + 100);
}

int RoomRight::FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam lparam) {
  if (message != kWmMicLevel || !meter_)
    return 0;
  int right = kMeterLeft + MeterWidth(static_cast<int>(lparam), kMeterWidth);
  // The left edge stays at kMeterLeft and the width comes from the level. Layout gets the head's
  // rectangle because the meter is its child, and the whole head is repainted so that a shrinking
  // bar leaves nothing behind.
  meter_->SetLayout("relative:ltlt", kMeterLeft, 16, right, 33);
  meter_->Layout(head_->GetRect());
  head_->Invalidate();
  return 1;
}
