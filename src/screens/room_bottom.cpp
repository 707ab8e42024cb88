/*
 * Runs the class controls in the room window's bottom bar. OnClick finds the button by pointer and
 * either flips a switch, begins the class or asks the stop question; the work itself goes to the
 * controller in services_.drive. Start and stop lie in the same rectangle and are shown in turn: a
 * click merely disables the button, and OnFinish swaps them when the room has replied. micOn_ and
 * cameraOn_ hold what the switches show and change together with their pictures.
 */
#include "screens/room_bottom.h"

#include "room/room_control.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

// One picture for all four states: the switch shows on or off and does not react to the mouse.
void SetAllImages(ButtonControl* button, const char* picture) {
  std::string path = Skin(picture);
  button->SetImages(path, path, path, path);
}

}  // namespace

RoomBottom::RoomBottom(const RoomScreenServices& services, IRoomMessageBox& box)
    : services_(services), box_(box), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// The click callback captures `this`, so it is dropped here in case a control still holds the
// counted handler.
RoomBottom::~RoomBottom() {
  if (listening_)
    services_.room->RemoveHandler(kHandlerName);
  events_->Reset();
}

void RoomBottom::Build(UIControlBase* parent) {
  auto bkg = AddControl<FillControl>(parent, kFillControl, "roombottom_bkg", "inherite");
  bkg->SetColor(255, 255, 255, 255);
  bkg_ = RefPtr<UIControlBase>(bkg.get());
  mic_ = AddControl<ButtonControl>(bkg.get(), kButtonControl, "roombottom_audioswitch",
                                   "relative:ltlt", 12, 20, 34, 40);
  SetAllImages(mic_.get(), "audio_switch_on.png");
  camera_ = AddControl<ButtonControl>(bkg.get(), kButtonControl, "roombottom_cameraswitch",
                                      "relative:ltlt", 52, 20, 145, 40);
  SetAllImages(camera_.get(), "camera_switch_on.png");
  time_ = AddControl<TextControl>(bkg.get(), kTextControl, "roombottom_time", "relative:rtrb", -400,
                                  5, -120, 0);
  time_->SetText("00:00:00");
  time_->SetTextColor(screens::kAccent.r, screens::kAccent.g, screens::kAccent.b);
  time_->AddAlignment(20);
  start_ = AddControl<ButtonControl>(bkg.get(), kButtonControl, "roombottom_start", "relative:rtrt",
                                     -102, 12, -12, 46);
  start_->SetImages(Skin("start_class_normal.png"), Skin("start_class_hover.png"),
                    Skin("start_class_hover.png"), Skin("start_class_disable.png"));
  stop_ = AddControl<ButtonControl>(bkg.get(), kButtonControl, "roombottom_stop", "relative:rtrt",
                                    -102, 12, -12, 46);
  stop_->SetImages(Skin("stop_class_normal.png"), Skin("stop_class_hover.png"),
                   Skin("stop_class_hover.png"), Skin("stop_class_hover.png"));
  stop_->SetVisible(false);
  for (ButtonControl* button : {mic_.get(), camera_.get(), start_.get(), stop_.get()})
    button->AddEventHandler(events_.get());
  listening_ = services_.room->AddHandler(kHandlerName, this);
}

int RoomBottom::OnClick(UIControlBase* control) {
  if (control == mic_.get()) {
    ClickMicSwitch();
  } else if (control == camera_.get()) {
    ClickCameraSwitch();
  } else if (control == start_.get()) {
    // Disabled from the click until OnFinish or Reset enables it again. This comes before
    // BeginClass, so a reply arriving during that call is not undone afterwards.
    start_->SetEnabled(false);
    start_->Invalidate();
    services_.drive->BeginClass();
  } else if (control == stop_.get()) {
    AskStop(true);
  }
  return 1;
}

// Any answer other than 1 or 2, such as "取消" or a box that could not open, changes nothing and is
// just returned.
int RoomBottom::AskStop(bool disableStop) {
  int answer = box_.Show("确定下课吗？", "下课后直播将结束且无法再进入教室！", 3, "确定下课",
                         "重新上课", "取消");
  if (answer == 1) {
    if (disableStop) {
      stop_->SetEnabled(false);
      stop_->Invalidate();
    }
    services_.drive->EndClass();
  } else if (answer == 2) {
    // Nothing is reported, so the class can be entered again.
    services_.endProcess(1);
  }
  return answer;
}

void RoomBottom::ShowSwitch(ButtonControl* button, const char* picture) {
  SetAllImages(button, picture);
  button->Invalidate();
}

void RoomBottom::ClickMicSwitch() {
  // The question is asked only when switching off outside class mode 3, and any answer but 1
  // leaves the microphone on. Switching on never asks, which Reset relies on.
  if (micOn_ && services_.drive->GetClassMode() != 3 &&
      box_.Show("提示信息", "当前上课中，是否确认关闭声音?", 2, "确定", "取消") != 1) {
    return;
  }
  micOn_ = !micOn_;
  services_.drive->SetMicEnabled(micOn_);
  ShowSwitch(mic_.get(), micOn_ ? "audio_switch_on.png" : "audio_switch_off.png");
}

void RoomBottom::ClickCameraSwitch() {
  // In class mode 1 the camera cannot be switched off by hand. The box only informs, so its answer
  // is not read.
  if (cameraOn_ && services_.drive->GetClassMode() == 1) {
    box_.Show("提示信息", "当前摄像头模式上课，不能关闭摄像头！", 2, "确定", "取消");
    return;
  }
  cameraOn_ = !cameraOn_;
  services_.drive->SetCameraEnabled(cameraOn_);
  ShowSwitch(camera_.get(), cameraOn_ ? "camera_switch_on.png" : "camera_switch_off.png");
}

// Changes the flag and the picture without calling SetCameraEnabled, because the controller has
// already done the switching. Ignored before Build or when the state is the same.
void RoomBottom::ShowCameraSwitch(bool on) {
  if (!camera_ || cameraOn_ == on)
    return;
  cameraOn_ = on;
  ShowSwitch(camera_.get(), on ? "camera_switch_on.png" : "camera_switch_off.png");
}

void RoomBottom::Reset() {
  if (!start_)
    return;
  // Goes through the click methods so that the controller's devices are switched on too, not just
  // the pictures. Both steps are skipped for a switch that is already on.
  if (!micOn_)
    ClickMicSwitch();
  if (!cameraOn_)
    ClickCameraSwitch();
  start_->SetVisible(true);
  start_->SetEnabled(true);
  stop_->SetVisible(false);
  stop_->SetEnabled(true);
  bkg_->Invalidate();
}

void RoomBottom::OnFinish(VirtualRoom*, int kind, int code, const std::string&) {
  if (!start_)
    return;
  // A start reply of code 0 puts stop in the place of start; any other code leaves start visible
  // and enabled for another try.
  if (kind == kRoomStart) {
    start_->SetEnabled(true);
    stop_->SetEnabled(true);
    start_->SetVisible(code != 0);
    stop_->SetVisible(code == 0);
    bkg_->Invalidate();
  } else if (kind == kRoomEnd) {
    // The code is not looked at: after an end reply of any kind the bar offers start again, and
    // stop is re-enabled for the next class.
    start_->SetEnabled(true);
    start_->SetVisible(true);
    stop_->SetVisible(false);
    stop_->SetEnabled(true);
    bkg_->Invalidate();
  }
}
