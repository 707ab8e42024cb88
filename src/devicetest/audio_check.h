// AudioCheck: the audio page of the device test. The teacher picks the microphone,
// watches its level while the microphone test runs, sets its volume, plays the test
// sound and sets the output volume. The microphone slider reads and sets the volume of
// the microphone selected in the list (the one tested and saved); the speaker slider
// that of the default output. Opening the page writes no volume. A slider whose device
// has no volume the sound server can set (the test microphone, no sound server) is
// greyed out with a tip that says so. The microphone test
// and the test sound stop each other.
//
// UI thread, except OnNewSource (the capture's delivery thread), which only posts the
// level to the dialog as message 1124. The controls belong to the dialog's tree.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devicetest/check_play_sound.h"
#include "devicetest/voice_modify_control.h"
#include "media/capture/microphone_graph.h"
#include "media/stage/source_observer.h"
#include "platform/pulse/pulse_volumes.h"
#include "screens/screen_kit.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/text_control.h"

class AudioCheck : public ISourceObserver,
                   public UIControl::IHostMessageFilter,
                   public IVoiceModifyControlEventHandler,
                   public UIControl::IComboBoxListEvent {
 public:
  static constexpr std::uint32_t kWmMicLevel = UIControl::kWmUser + 100;  // 1124
  static constexpr char kNoMicrophone[] = "没有音频设备";
  static constexpr char kNoSpeaker[] = "没有扬声器设备";
  static constexpr char kNoVolume[] = "无法调节此设备音量";

  AudioCheck();
  ~AudioCheck() override;

  // Builds the page into `parent`; `dialog` (borrowed) receives the level messages.
  void Build(UIControl::UIControlBase* parent, UIControl::HostWindowBase* dialog);
  void Shown(bool on);
  // Writes the selected microphone's id as [Device] AudioID; false when it could not be
  // written.
  bool Save();
  // Stops both tests and lets go of the controls.
  void Release();

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  int FilterMessage(UIControl::WindowHandle,
                    std::uint32_t message,
                    UIControl::WParam wparam,
                    UIControl::LParam lparam) override;
  void OnVoiceValueChanged(UIVoiceModifyControl* slider, int value) override;
  void OnSelectionChanged(UIControl::ComboBoxListControl* combo) override;

  // For tests.
  bool MicTesting() const { return capture_ != nullptr; }
  int LastMicValue() const { return lastMicValue_; }
  CheckPlaySound& player() { return player_; }
  UIVoiceModifyControl* micSlider() const { return micSlider_.get(); }
  UIVoiceModifyControl* speakerSlider() const { return speakerSlider_.get(); }
  const std::vector<std::string>& microphoneIds() const { return micIds_; }
  const std::vector<std::string>& speakerIds() const { return speakerIds_; }
  std::string SelectedMicrophone() const;

 private:
  int OnClick(UIControl::UIControlBase* control);
  void MicBegin();
  void MicStop();
  void WaveoutBegin();
  void WaveoutStop();
  void SetBar(UIControl::UIControlBase* bar, int left, int top, int bottom, int value);
  void ShowButtons(const char* hide, const char* show);
  void ReadMicVolume();
  // Shows `percent` on `slider`, or greys it out with its tip when it is -1.
  void ShowVolume(UIVoiceModifyControl* slider, UIControl::UIControlBase* tip, int percent);
  void Redraw();

  UIControl::UIControlBase* parent_ = nullptr;
  UIControl::HostWindowBase* dialog_ = nullptr;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::ComboBoxListControl> micCombo_;
  RefPtr<UIControl::ComboBoxListControl> speakerCombo_;
  RefPtr<UIVoiceModifyControl> micSlider_;
  RefPtr<UIVoiceModifyControl> speakerSlider_;
  RefPtr<UIControl::TextControl> micVolumeTip_;
  RefPtr<UIControl::TextControl> speakerVolumeTip_;
  std::vector<std::string> micIds_;
  std::vector<std::string> speakerIds_;
  std::unique_ptr<platform::PulseVolumes> volumes_;
  std::unique_ptr<MicrophoneGraph> capture_;
  std::atomic<UIControl::WindowHandle> levelTarget_{0};
  int lastMicValue_ = 0;
  CheckPlaySound player_;
};
