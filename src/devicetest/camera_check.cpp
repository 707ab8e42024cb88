/*
 * Previews the selected camera and judges whether it delivers pictures. StartCapture discards the
 * old capture, builds a new one and arms a timer; the verdict then comes from whichever happens
 * first, a picture through PreviewTarget or the timeout. SetLook turns the verdict into visible
 * controls. Showing the page, hiding it and choosing another entry all lead to StartCapture or
 * StopCapture, and Release ends the capture before it lets the controls go.
 */
#include "devicetest/camera_check.h"

#include "base/settings.h"
#include "base/settings_keys.h"
#include "screens/screen_kit.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {
constexpr std::uintptr_t kTimeoutTimer = 1;
}

CameraCheck::CameraCheck()
    : timer_([this](std::uint32_t id, platform::WParam wparam, platform::LParam) {
        if (id == platform::kWmTimer && wparam == kTimeoutTimer) {
          // Killing the timer in its first message makes it fire once per start. The check of
          // look_ below matters when the timeout was already queued as the first picture came: the
          // look is then kSuccess and stays.
          timer_.KillTimer(kTimeoutTimer);
          // The camera opened but gave nothing to see: busy, covered by a privacy
          // switch, or broken.
          if (look_ == Look::kWaiting)
            SetLook(Look::kFailure);
        }
        return platform::LResult{0};
      }) {}

CameraCheck::~CameraCheck() {
  Release();
}

// When even the title cannot be created, the controls stay null; SetLook, SelectedId and Save cope
// with that.
void CameraCheck::Build(UIControlBase* parent) {
  parent_ = parent;
  auto title = AddControl<TextControl>(parent, kTextControl, "", "relative:ltrt", 0, 24, 0, 44);
  if (!title)
    return;
  title->SetText("预览");
  title->SetTextColor(51, 51, 51);
  title->SetFontHeight(16);
  title->AddAlignment(18);
  preview_ = AddControl<DibControl>(parent, kDibControl, "Select_DskShow", "relative:ltlt", 85, 60,
                                    314, 211);
  preview_->SetAdapter(&previewAdapter_);
  // Takes the same rectangle as the preview; SetLook shows just one of the two.
  failPicture_ = AddControl<ImageControl>(parent, kImageControl, "camerafail", "relative:ltlt", 85,
                                          60, 314, 211);
  failPicture_->SetImage(Skin("camera_check_fail.png"));
  failText_ = AddControl<ImageControl>(parent, kImageControl, "camerafailtext", "relative:ltlt", 95,
                                       226, 305, 258);
  failText_->SetImage(Skin("camera_check_fail_text.png"));
  succText_ = AddControl<ImageControl>(parent, kImageControl, "camerasucc", "relative:ltlt", 127,
                                       226, 273, 246);
  succText_->SetImage(Skin("camera_check_succ.png"));
  succText_->SetVisible(false);
  auto label = AddControl<TextControl>(parent, kTextControl, "", "relative:ltrt", 15, 288, 0, 308);
  label->SetText("选择您的视频设备");
  label->SetTextColor(42, 42, 42);
  label->SetFontHeight(12);
  label->AddAlignment(17);
  combo_ = AddControl<ComboBoxListControl>(parent, kComboBoxListControl, "combo", "relative:ltlt",
                                           15, 318, 223, 346);
  combo_->SetBackgroundImage(Skin("combobox_bkg.png"));
  combo_->SetMargins(5, 0, 25, 0);
  combo_->SetEventSink(this);

  DeviceMap cameras;
  EnumerateDevices(DeviceCategory::kVideoInput, cameras);
  std::string saved = ReadSetting(kDeviceSection, kCameraKey, "0");
  int selected = 0;
  // ids_ runs parallel to the list entries, so its size before the push is this camera's index:
  // with one id stored, a match on the second camera gives 1.
  for (const auto& [id, name] : cameras) {
    if (id == saved)
      selected = static_cast<int>(ids_.size());
    combo_->AddString(name);
    ids_.push_back(id);
  }
  if (ids_.empty()) {
    combo_->AddString(kNoDevice);
    ids_.push_back("0");
  }
  combo_->SetCurSel(selected);
  // Remembering the starting entry lets OnSelectionChanged ignore a choice of the same one.
  lastIndex_ = selected;
}

std::string CameraCheck::SelectedId() const {
  int index = combo_ ? combo_->GetCurSel() : -1;
  if (index < 0 || index >= static_cast<int>(ids_.size()))
    return "0";
  return ids_[static_cast<std::size_t>(index)];
}

void CameraCheck::Shown(bool on) {
  // Hiding stops the capture but keeps the objects; showing the page again replaces them through
  // StartCapture.
  if (!on) {
    StopCapture(false);
    return;
  }
  std::string id = SelectedId();
  if (id != "0")
    StartCapture(id);
}

bool CameraCheck::Save() {
  return !combo_ || WriteSetting(kDeviceSection, kCameraKey, SelectedId());
}

void CameraCheck::Release() {
  StopCapture(true);
  // The adapter is a member of this page, while the control may live on in the dialog's tree, so
  // the link is cut before the reference is dropped.
  if (preview_)
    preview_->SetAdapter(nullptr);
  if (combo_)
    combo_->SetEventSink(nullptr);
  preview_.reset();
  failPicture_.reset();
  failText_.reset();
  succText_.reset();
  combo_.reset();
}

void CameraCheck::OnSelectionChanged(ComboBoxListControl* combo) {
  int index = combo->GetCurSel();
  if (index == lastIndex_)
    return;
  lastIndex_ = index;
  std::string id = SelectedId();
  // The placeholder entry leaves the camera that runs running.
  if (id != "0")
    StartCapture(id);
}

void CameraCheck::StopCapture(bool remove) {
  // Killed first, so a stopped camera is not later reported as failed by its own timeout.
  timer_.KillTimer(kTimeoutTimer);
  if (capture_)
    capture_->Stop();
  if (remove) {
    // The capture holds a plain pointer to the connector as its observer. Hence the order: stop,
    // remove the observer, destroy the capture, and destroy the connector last.
    if (capture_)
      capture_->RemoveObserver("check");
    capture_.reset();
    connector_.reset();
  }
}

void CameraCheck::StartCapture(const std::string& id) {
  StopCapture(true);
  ++captureStarts_;
  pictureSeen_ = false;
  // A fresh connector: a picture of the previous camera still on its way is dropped
  // with the old one and cannot pass for the new camera's first.
  connector_ = std::make_unique<DibSourceConnect>();
  connector_->SetTarget(&target_);
  capture_ = std::make_unique<CameraGraph>();
  capture_->AddObserver("check", connector_.get());
  VideoSettings settings;
  settings.deviceId = id;
  settings.preferredWidth = 640;
  settings.preferredHeight = 360;
  settings.captureWidth = 640;
  settings.captureHeight = 360;
  settings.bitRate = 150;
  settings.frameRate = 20;
  if (preview_)
    preview_->SetFrame(DibFrame{});  // nothing of an earlier camera stays on screen
  // Both failure exits leave the timer off, since StopCapture killed it, and keep capture_ until
  // the next start or Release clears it.
  if (capture_->Init(settings) != 0) {
    SetLook(Look::kFailure);
    return;
  }
  capture_->Start();
  if (!capture_->IsCapturing()) {
    SetLook(Look::kFailure);
    return;
  }
  SetLook(Look::kWaiting);
  timer_.SetTimer(kTimeoutTimer, std::chrono::milliseconds(kFirstPictureTimeoutMs));
}

int CameraCheck::PreviewTarget::SetFrame(const DibFrame& frame) {
  // A frame without pixels does not count as a first picture, though it is still passed on. A
  // picture that comes after the timeout does count, and turns the failure into success.
  if (!page_->pictureSeen_ && frame.pixels) {
    page_->pictureSeen_ = true;
    page_->OnFirstPicture();
  }
  return page_->previewAdapter_.SetFrame(frame);
}

void CameraCheck::OnFirstPicture() {
  timer_.KillTimer(kTimeoutTimer);
  SetLook(Look::kSuccess);
}

void CameraCheck::SetLook(Look look) {
  // Recorded even without controls, because the timer handler decides by look_.
  look_ = look;
  if (!preview_)
    return;
  // While waiting the preview shows (empty until the first picture), with neither
  // verdict.
  preview_->SetVisible(look != Look::kFailure);
  failPicture_->SetVisible(look == Look::kFailure);
  failText_->SetVisible(look == Look::kFailure);
  succText_->SetVisible(look == Look::kSuccess);
  if (parent_)
    parent_->Invalidate();
}
