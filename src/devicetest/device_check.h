// DeviceCheck: the modal device test dialog "设备测试" with its network, audio and camera
// pages. It opens on the network page; the camera runs only while its page shows.
// "okbtn" saves the chosen camera and microphone in the settings file and closes;
// "cancelbtn" and the window manager's close leave the file as it was. The owner is
// disabled while the dialog runs. UI thread; constructed by the caller, run once and
// destroyed.
#pragma once

#include <memory>
#include <string>

#include "devicetest/audio_check.h"
#include "devicetest/camera_check.h"
#include "devicetest/network_check.h"
#include "screens/screen_kit.h"
#include "uitoolkit/host_window.h"

class DeviceCheck {
 public:
  enum Page { kNoPage = 0, kNetworkPage = 1, kAudioPage = 2, kCameraPage = 3 };
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 528;

  // `networkTestUrl`: the test file on the download host.
  explicit DeviceCheck(std::string networkTestUrl);
  ~DeviceCheck();
  DeviceCheck(const DeviceCheck&) = delete;
  DeviceCheck& operator=(const DeviceCheck&) = delete;

  // Modal over `owner` (may be null): 0 when closed, -1 when no window could be opened.
  int Run(UIControl::HostWindowBase* owner);

  // False after "确定" when the chosen devices could not be written to the settings file
  // (the caller tells the teacher).
  bool settingsSaved() const { return settingsSaved_; }

  void SelectPage(Page page);
  Page page() const { return page_; }
  UIControl::HostDialog& dialog() { return dialog_; }
  NetworkCheck& network() { return network_; }
  AudioCheck& audio() { return audio_; }
  CameraCheck& camera() { return camera_; }

 private:
  class CloseFilter;
  void Build();
  int OnClick(UIControl::UIControlBase* control);
  void Close();

  UIControl::HostDialog dialog_;
  RefPtr<screens::ControlEvents> events_;
  std::unique_ptr<CloseFilter> closeFilter_;
  NetworkCheck network_;
  AudioCheck audio_;
  CameraCheck camera_;
  Page page_ = kNoPage;
  bool closed_ = false;
  bool settingsSaved_ = true;
};
