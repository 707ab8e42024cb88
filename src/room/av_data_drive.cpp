#include "room/av_data_drive.h"

#include <cstdio>

#include "base/settings.h"
#include "base/settings_keys.h"
#include "media/codec/aac_stage.h"
#include "platform/process/enter_room_notify.h"
#include "presentation/ppt_manager.h"
#include "service/service_setup.h"
#include "service/user_manager.h"

namespace {

// Posted to the controller's own window when the publisher failed, when the desktop
// cannot be captured, and when an outage of the stream began (wparam 1) or ended
// (wparam 0, lparam its milliseconds).
constexpr std::uint32_t kWmRtmpSendFailed = platform::kWmUser + 300;
constexpr std::uint32_t kWmDesktopCaptureFailed = platform::kWmUser + 301;
constexpr std::uint32_t kWmRtmpOutage = platform::kWmUser + 302;

// What the teacher reads when a report failed on this side: the service's "retMsg" is
// kept from an earlier reply ("ok" from the entrance, or nothing) and says nothing
// about this failure.
constexpr char kNetworkLostText[] = "网络连接失败，请检查网络后重试";
constexpr char kBadReplyText[] = "服务器应答异常，请稍后重试";

std::string FailureText(int code, const std::string& message) {
  if (code == kRoomCodeNetworkLost)
    return kNetworkLostText;
  return code < 0 ? kBadReplyText : message;
}

std::string Format(const char* pattern, int value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The chosen device: the id the settings file names when the device is there, else
// the first in id order; empty without devices.
std::string ChooseDevice(DeviceCategory category, const char* key) {
  DeviceMap devices;
  if (EnumerateDevices(category, devices) == 0)
    return {};
  std::string wanted = ReadSetting(kDeviceSection, key, "0");
  return devices.count(wanted) ? wanted : devices.begin()->first;
}

}  // namespace

AVDataDrive& AVDataDrive::Instance() {
  static AVDataDrive drive(Services{&VirtualRoom::Instance(), &UserManager::Instance(),
                                    &PptManager::Instance(), LoadServiceSetup().addresses},
                           ProcessControl::Real());
  return drive;
}

AVDataDrive::AVDataDrive(Services services, ProcessControl process)
    : services_(std::move(services)),
      process_(std::move(process)),
      controlWindow_([this](std::uint32_t id,
                            platform::WParam wparam,
                            platform::LParam lparam) -> platform::LResult {
        if (id == kWmRtmpSendFailed)
          HandleRtmpFailure();
        else if (id == kWmRtmpOutage)
          HandleRtmpOutage(wparam != 0, static_cast<std::uint32_t>(lparam));
        else if (id == kWmDesktopCaptureFailed)
          HandleDesktopCaptureFailure();
        return 0;
      }) {
  logger_.SetCallback(this);
}

AVDataDrive::~AVDataDrive() {
  services_.room->RemoveHandler("avdatadrive");
  rtmp_.RemoveHandler("AVDataDrive");
  desktopSource_.RemoveHandler("AVDataDrive");
  // Producers stop before the stages they feed.
  presentationSource_.Stop();
  desktopSource_.Stop();
  camera_.Stop();
  microphone_.Stop();
  audioEdit_.Stop();
  x264_.Stop();
  aac_.Stop();
  rtmp_.Stop();
  logger_.SetCallback(nullptr);
  logger_.Stop();
}

void AVDataDrive::SetRoomUi(IRoomWindow* window, IRoomMessageBox* messageBox) {
  window_ = window;
  messageBox_ = messageBox;
}

PublishingChain AVDataDrive::Chain() {
  PublishingChain chain;
  chain.desktop = &desktopSource_;
  chain.combine = &combine_;
  chain.x264 = &x264_;
  chain.rtmp = &rtmp_;
  chain.aac = &aac_;
  chain.microphone = &microphone_;
  chain.camera = &camera_;
  chain.cameraControl = &camera_;
  return chain;
}

void AVDataDrive::Init() {
  // The devices from the settings file (else the first), and the two settings records.
  video_ = VideoSettings{};
  video_.deviceId = ChooseDevice(DeviceCategory::kVideoInput, kCameraKey);
  audio_ = AudioSettings{};
  audio_.deviceId = ChooseDevice(DeviceCategory::kAudioInput, kMicrophoneKey);

  // The capture graphs; a device that fails simply delivers nothing.
  microphone_.Init(audio_);
  camera_.Init(video_);

  // Audio processing at 32 kHz with the strongest noise suppression.
  audioEdit_.Init(32000, 3);
  audioEdit_.Start();

  // The publishing chain, wired as the stream check tool wires it: RTMP stage (failure handler
  // "AVDataDrive", empty address), H.264 parameters, desktop source started and paused, compositor
  // layout, and AAC → "rtmp", H.264 → "rtmp", compositor → "x264", camera → "cam".
  LogHook logger = [this](const std::string& line) { Log(line); };
  InitPublishingChain(Chain(), video_, audio_, this, logger);
  desktopSource_.AddHandler("AVDataDrive", this);
  // A network blip need not end the class: the publisher connects again for a while.
  RtmpFilter::ReconnectPolicy reconnect;
  reconnect.window = std::chrono::seconds(ReadNumberSetting(kPublishSection, kReconnectSecondsKey,
                                                            kDefaultReconnectSeconds, 0,
                                                            kLongestReconnectSeconds));
  rtmp_.SetReconnectPolicy(reconnect);

  // The AAC stage.
  aac_.SetConfig(audio_);
  aac_.Start();

  // The presentation source runs from now on, paused until presentation mode.
  presentationSource_.Start();
  presentationSource_.Pause(true);

  // The audio path into the AAC stage, and the two previews.
  audioEdit_.AddObserver(kAacStageName, &aac_);
  microphone_.AddObserver("audioedit", &audioEdit_);
  combine_.AddObserver("preview", &previewView_);
  camera_.AddObserver("camshow", &cameraView_);

  // Hear the room client's replies, then build the room window.
  services_.room->AddHandler("avdatadrive", this);
  if (window_)
    window_->Build();
}

bool AVDataDrive::EnterRoom(const std::string& roomId, const std::string& courseId) {
  if (!roomId_.empty())
    return false;
  roomId_ = roomId;
  courseId_ = courseId;
  {
    std::lock_guard guard(logLock_);
    logLessonId_ = roomId;
  }
  services_.room->SetLessonId(roomId);
  services_.room->Entrance(false);
  return true;
}

void AVDataDrive::BeginClass() {
  // A class does not begin on a desktop that cannot be captured.
  if (classMode_ == kClassModeDesktop && desktopFailed_) {
    ShowBox("无法获取桌面画面", "无法获取桌面画面，请重新选择桌面授课或选择其他授课方式", 1,
            "确定");
    return;
  }
  services_.room->Start(false);
}

void AVDataDrive::EndClass() {
  microphone_.Stop();
  camera_.Stop();
  if (window_) {
    window_->StopSyncTimer();
    window_->ShowStreamTip(false);
  }
  if (!classStarted_) {
    EndProcess();
    return;
  }
  classStarted_ = false;
  StopPublishing(Chain());
  services_.room->End(false);
  if (window_)
    window_->ResetAfterClass();
  roomId_.clear();
}

void AVDataDrive::SetPreviewMode(int mode) {
  if (mode == previewMode_)
    return;
  switch (previewMode_) {
    case kClassModeDesktop:
      if (classMode_ != kClassModeDesktop)
        desktopSource_.Pause(true);
      break;
    case kClassModeCamera:
      if (classMode_ == kClassModeNone)
        camera_.Pause(true);
      break;
    case kClassModePresentation:
      if (classMode_ != kClassModePresentation)
        presentationSource_.Pause(true);
      break;
  }
  if (mode == kClassModeCamera)
    camera_.Pause(false);
  previewMode_ = mode;
}

void AVDataDrive::ChangeClassMode(int mode) {
  if (mode == classMode_)
    return;
  combine_.SetMode(mode);

  // Leave the old mode.
  if (classMode_ == kClassModeDesktop) {
    LeaveDesktopMode(Chain(), previewMode_ == kClassModeDesktop);
  } else if (classMode_ == kClassModePresentation) {
    presentationSource_.RemoveObserver("other");
    presentationSource_.Pause(true);
  }

  Log(Format("changeclassmode-%d", mode));

  // Enter the new one.
  switch (mode) {
    case kClassModeDesktop:
      desktopFailed_ = false;  // the source tries afresh on its resume
      EnterDesktopMode(Chain());
      if (window_)
        window_->ShowStaticDesktopPreview(true);
      break;
    case kClassModePresentation:
      combine_.AddObserver("preview", &previewView_);
      presentationSource_.AddObserver("other", &combine_);
      presentationSource_.Pause(false);
      camera_.Pause(false);
      if (window_)
        window_->ShowStaticDesktopPreview(false);
      break;
    case kClassModeCamera:
      combine_.AddObserver("preview", &previewView_);
      // The camera that the teacher had switched off is switched on for this mode; the
      // window's switch must show it on, or it would say "off" over a published camera.
      if (!camera_.IsEnabled()) {
        camera_.SetEnabled(true);
        if (window_)
          window_->ShowCameraSwitch(true);
      }
      camera_.Pause(false);
      if (window_)
        window_->ShowStaticDesktopPreview(false);
      break;
    case kClassModeNone:
      camera_.Pause(true);
      break;
  }
  classMode_ = mode;
}

void AVDataDrive::SetMicEnabled(bool on) {
  microphone_.SetEnabled(on);
}

void AVDataDrive::SetCameraEnabled(bool on) {
  camera_.SetEnabled(on);
  if (!on)
    combine_.ClearCamera();
}

void AVDataDrive::SetCameraCorner(int corner) {
  combine_.SetCorner(corner);
}

void AVDataDrive::Log(const std::string& text) {
  std::string address;
  {
    std::lock_guard guard(logLock_);
    address = services_.addresses.Logger(services_.user->GetToken(), logLessonId_,
                                         services_.user->GetAccount(), text);
  }
  logger_.Request(address);
}

void AVDataDrive::OnFinish(VirtualRoom* room, int kind, int code, const std::string& message) {
  // Any entrance reply tells the course-list process that the room is entered.
  if (kind == kRoomEntrance) {
    Log("enterroomsucc");
    platform::SignalEnterRoomNotify();
  }
  // A report other than the sync lost the network three times in a row. The teacher
  // is told: a room that was never entered cannot be used (the process ends, as on a
  // refused entrance, so the course list comes back); a class that did not start can be
  // started again; an end report that did not get through leaves the room to be closed.
  if (code == kRoomCodeNetworkLost && kind != kRoomSync) {
    Log("heartbeat neterror");
    if (window_)
      window_->Show();
    if (kind == kRoomEntrance) {
      roomId_.clear();
      ShowBox("上课失败", kNetworkLostText, 2, "确定", "取消");
      EndProcess();
    } else if (kind == kRoomStart) {
      ShowBox("上课失败", kNetworkLostText, 2, "确定", "取消");
    } else if (kind == kRoomEnd) {
      ShowBox("下课失败", kNetworkLostText, 1, "确定");
    }
    return;
  }
  // The end reply, whatever it says, ends the process two seconds later.
  if (kind == kRoomEnd) {
    Log("endclass succ");
    process_.wait(std::chrono::milliseconds(2000));
    EndProcess();
    return;
  }
  // A refused report.
  if (code != 0) {
    if (kind == kRoomEntrance) {
      Log(Format("enterroom-code=%d", code));
      roomId_.clear();
      if (window_)
        window_->Show();
      ShowBox("上课失败", FailureText(code, message), 2, "确定", "取消");
      EndProcess();
    } else if (kind == kRoomSync && code > 0) {
      Log(Format("heartbeat-code=%d", code));
      ShowSyncCodeBox(code);
    } else if (kind == kRoomStart) {
      Log(Format("beginclass-code=%d", code));
      if (window_)
        window_->Show();
      ShowBox("上课失败", FailureText(code, message), 2, "确定", "取消");
    }
    return;
  }
  // A report that went through.
  if (kind == kRoomEntrance) {
    rtmp_.SetUrl(room->GetPushUrl());
    if (window_) {
      window_->Show();
      window_->SetTitle(room->GetLessonTitle());
      window_->SetLessonStart(room->GetLessonStartTime());
    }
    if (services_.presentations)
      services_.presentations->LoadPictures(room->GetPictures());
  } else if (kind == kRoomStart) {
    Log("beginclasssucc");
    classStarted_ = true;
    StartPublishing(Chain());
    if (window_)
      window_->StartSyncTimer();
  }
}

void AVDataDrive::ShowSyncCodeBox(int code) {
  struct SyncBox {
    int code;
    const char* title;
    const char* text;
    const char* button;
    bool endsProcess;
  };
  static const SyncBox boxes[] = {
      {13, "直播上课断开了", "由于网络不稳定或者断开超过20分钟，导致上课中断，请结束上课",
       "结束上课", false},
      {14, "直播已结束", "该上课已经结束了，请关闭直播窗口", "关闭直播", false},
      {15, "直播被管理员中断", "该直播已被管理员中断，请关闭直播窗口", "关闭直播", false},
      {20, "直播上课断开了", "由于网络不稳定或者断开，导致上课中断，请重新上课", "重新上课", true},
  };
  for (const auto& box : boxes) {
    if (box.code != code)
      continue;
    ShowBox(box.title, box.text, 1, box.button);
    if (box.endsProcess)
      EndProcess();
    else
      EndClass();
    return;
  }
}

void AVDataDrive::OnRtmpSendFailed(RtmpFilter*) {
  // Raised once per failed packet on the sending thread, which the UI thread may be
  // joining right now: hand it over without waiting, and only once.
  if (!rtmpFailed_.exchange(true))
    platform::PostMessage(controlWindow_.handle(), kWmRtmpSendFailed);
}

void AVDataDrive::OnDesktopCaptureFailed(DesktopSource*, const std::string& reason) {
  {
    std::lock_guard guard(captureFailureLock_);
    captureFailure_ = reason;
  }
  platform::PostMessage(controlWindow_.handle(), kWmDesktopCaptureFailed);
}

void AVDataDrive::HandleDesktopCaptureFailure() {
  std::string reason;
  {
    std::lock_guard guard(captureFailureLock_);
    reason = captureFailure_;
  }
  Log("desktopcapture-failed");
  desktopFailed_ = classMode_ == kClassModeDesktop;
  if (window_)
    window_->Show();
  ShowBox("无法获取桌面画面",
          "无法获取桌面画面（" + reason + "），请重新选择桌面授课或选择其他授课方式", 1, "确定");
}

void AVDataDrive::OnRtmpOutageBegan(RtmpFilter*) {
  platform::PostMessage(controlWindow_.handle(), kWmRtmpOutage, 1, 0);
}

void AVDataDrive::OnRtmpOutageEnded(RtmpFilter*, std::uint32_t milliseconds) {
  platform::PostMessage(controlWindow_.handle(), kWmRtmpOutage, 0,
                        static_cast<platform::LParam>(milliseconds));
}

void AVDataDrive::HandleRtmpOutage(bool began, std::uint32_t milliseconds) {
  // An outage reported by a class that has ended since, or one the failure box already
  // speaks for, shows nothing.
  if (began) {
    Log("rtmpoutage-begin");
    if (window_ && classStarted_ && !rtmpFailed_.load())
      window_->ShowStreamTip(true);
    return;
  }
  Log(Format("rtmpoutage-end-%d", static_cast<int>(milliseconds)));
  if (window_)
    window_->ShowStreamTip(false);
}

void AVDataDrive::HandleRtmpFailure() {
  if (window_)
    window_->ShowStreamTip(false);
  Log("OnRtmpSendFailed");
  ShowBox("直播上课断开了(推流失败)", "由于网络不稳定或者断开，导致上课中断，请重新上课", 1,
          "重新上课");
  EndProcess();
}

int AVDataDrive::ShowBox(const std::string& title,
                         const std::string& text,
                         int buttons,
                         const std::string& b1,
                         const std::string& b2) {
  return messageBox_ ? messageBox_->Show(title, text, buttons, b1, b2) : 2;
}

void AVDataDrive::EndProcess() {
  // The lesson's pages are downloaded again next time: none stays in the data folder.
  if (services_.presentations)
    services_.presentations->RemovePictureFiles();
  process_.exit(1);
}
