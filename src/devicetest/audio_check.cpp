/*
 * Builds the audio page and runs its two tests. Build fills the device lists, reads the current
 * volumes into the sliders and only then attaches the slider sinks and the message filter. Button
 * clicks arrive in OnClick and start or stop a test, each start first stopping the other one.
 * Microphone data goes from OnNewSource on the capture's thread, as a posted message, to
 * FilterMessage, which moves the bar. A non-null capture_ means that a microphone test is running.
 * Release undoes the links, since the controls belong to the dialog's tree and may outlive the
 * page.
 */
#include "devicetest/audio_check.h"

#include "base/settings.h"
#include "base/settings_keys.h"
#include "media/audio/mic_level.h"
#include "platform/message_window.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

// SetBar works from these edges. They repeat the literal numbers of the meter rectangles in Build,
// so a change of layout has to be made in both places.
constexpr int kMicBarTop = 45, kMicBarBottom = 74, kMicBarLeft = -115;
constexpr int kSpeakerBarTop = 200, kSpeakerBarBottom = 229, kSpeakerBarLeft = -113;

void Label(UIControlBase* parent, const char* rule, Rect n, const char* text) {
  auto label =
      AddControl<TextControl>(parent, kTextControl, "", rule, n.left, n.top, n.right, n.bottom);
  label->SetText(text);
  label->SetTextColor(41, 41, 41);
  label->SetFontHeight(14);
  label->AddAlignment(17);
}

// The grey note at the right end of a "音量" row, shown while its slider is inert.
RefPtr<TextControl> VolumeTip(UIControlBase* parent, const char* name, int top) {
  // Starts hidden; ShowVolume makes it visible when the device reports a negative volume.
  auto tip =
      AddControl<TextControl>(parent, kTextControl, name, "relative:ltlt", 60, top, 223, top + 28);
  tip->SetText(AudioCheck::kNoVolume);
  tip->SetTextColor(153, 153, 153);
  tip->SetFontHeight(12);
  tip->AddAlignment(20);  // right, centred vertically
  tip->SetVisible(false);
  return tip;
}

RefPtr<ButtonControl> TestButton(UIControlBase* parent,
                                 const char* name,
                                 int top,
                                 const char* normal,
                                 const char* hover) {
  auto button = AddControl<ButtonControl>(parent, kButtonControl, name, "relative:rtrt", -116, top,
                                          -15, top + 32);
  // One picture serves the last three image slots, so only the first slot looks different.
  button->SetImages(Skin(normal), Skin(hover), Skin(hover), Skin(hover));
  return button;
}

}  // namespace

// The handler captures this, which is why Release resets events_ before the page goes away.
AudioCheck::AudioCheck() : events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

AudioCheck::~AudioCheck() {
  Release();
}

// If the first list cannot be created, Build stops with micCombo_, the sliders and volumes_ still
// null; the methods that use them check for that. The dialog may be null too: then no filter is
// installed and levels have no window to go to.
void AudioCheck::Build(UIControlBase* parent, HostWindowBase* dialog) {
  parent_ = parent;
  dialog_ = dialog;
  Label(parent, "relative:ltrt", {15, 35, 0, 55}, "麦克风");
  micCombo_ = AddControl<ComboBoxListControl>(parent, kComboBoxListControl, "miccombo",
                                              "relative:ltlt", 15, 65, 223, 93);
  if (!micCombo_)
    return;
  Label(parent, "relative:ltlt", {15, 113, 223, 141}, "音量");
  micVolumeTip_ = VolumeTip(parent, "micvolumetip", 113);
  auto micSliderArea =
      AddControl<LayoutControl>(parent, kLayoutControl, "", "relative:ltlt", 15, 151, 223, 169);
  auto micLine = AddControl<ColorLineControl>(parent, kColorLineControl, "m_pMicLine",
                                              "relative:ltlt", 255, 35, 255, 140);
  micLine->SetColor(233, 233, 233);
  auto micMeter =
      AddControl<FillControl>(parent, kFillControl, "", "relative:rtrt", -115, 45, -15, 74);
  micMeter->SetColor(255, 255, 255);
  // Left and right are both -115, so the bar starts with no width, the same as level 0 in SetBar.
  // MicStop and FilterMessage find it again by this name.
  auto micBar = AddControl<FillControl>(parent, kFillControl, "micmeterbkg", "relative:rtrt", -115,
                                        45, -115, 74);
  micBar->SetColor(80, 247, 72);
  auto micImage =
      AddControl<ImageControl>(parent, kImageControl, "", "relative:rtrt", -115, 45, -15, 74);
  micImage->SetImage(Skin("audio_check_mic_img.png"));
  auto micBegin = TestButton(parent, "mic_begin", 94, "audio_check_begin_normal.png",
                             "audio_check_begin_hover.png");
  auto micStop = TestButton(parent, "mic_stop", 94, "audio_check_stop_normal.png",
                            "audio_check_stop_hover.png");
  // At rest the begin button shows and the stop button is hidden; ShowButtons swaps the pair,
  // which shares one place.
  micStop->SetVisible(false);

  Label(parent, "relative:ltrt", {15, 190, 0, 210}, "扬声器");
  speakerCombo_ = AddControl<ComboBoxListControl>(parent, kComboBoxListControl, "waveoutcombo",
                                                  "relative:ltlt", 15, 220, 223, 248);
  Label(parent, "relative:ltlt", {15, 268, 223, 296}, "音量");
  speakerVolumeTip_ = VolumeTip(parent, "waveoutvolumetip", 268);
  auto speakerSliderArea =
      AddControl<LayoutControl>(parent, kLayoutControl, "", "relative:ltlt", 15, 306, 223, 324);
  auto speakerLine = AddControl<ColorLineControl>(parent, kColorLineControl, "m_pWaveoutLine",
                                                  "relative:ltlt", 255, 190, 255, 295);
  speakerLine->SetColor(233, 233, 233);
  auto speakerMeter =
      AddControl<FillControl>(parent, kFillControl, "", "relative:rtrt", -113, 200, -15, 229);
  speakerMeter->SetColor(255, 255, 255);
  auto speakerBar =
      AddControl<FillControl>(parent, kFillControl, "waveoutmeterbkg", "relative:rtrt", 0, 0, 0, 0);
  speakerBar->SetColor(80, 247, 72);
  auto speakerImage =
      AddControl<ImageControl>(parent, kImageControl, "", "relative:rtrt", -113, 200, -15, 229);
  speakerImage->SetImage(Skin("audio_check_waveout_img.png"));
  auto waveBegin = TestButton(parent, "waveout_begin", 249, "audio_check_begin_normal.png",
                              "audio_check_begin_hover.png");
  auto waveStop = TestButton(parent, "waveout_stop", 249, "audio_check_stop_normal.png",
                             "audio_check_stop_hover.png");
  waveStop->SetVisible(false);
  // All four buttons share one handler, and OnClick tells them apart by control name.
  for (ButtonControl* button : {micBegin.get(), micStop.get(), waveBegin.get(), waveStop.get()})
    button->AddEventHandler(events_.get());

  for (ComboBoxListControl* combo : {micCombo_.get(), speakerCombo_.get()}) {
    combo->SetBackgroundImage(Skin("combobox_bkg.png"));
    combo->SetMargins(5, 0, 25, 0);
    combo->SetEventSink(this);
  }

  // Microphones: the saved one selected, else the first.
  DeviceMap microphones;
  EnumerateDevices(DeviceCategory::kAudioInput, microphones);
  std::string saved = ReadSetting(kDeviceSection, kMicrophoneKey, "0");
  int selected = 0;
  // micIds_ runs parallel to the list entries, so its size before the push is the index of the
  // current device. If the saved id is the third one, two ids are already stored and selected
  // becomes 2. A saved device that is no longer present leaves selected at 0.
  for (const auto& [id, name] : microphones) {
    if (id == saved)
      selected = static_cast<int>(micIds_.size());
    micCombo_->AddString(name);
    micIds_.push_back(id);
  }
  // The placeholder gets an id as well, which keeps list and ids parallel. Its "0" is the value
  // that MicBegin takes as nothing to test.
  if (micIds_.empty()) {
    micCombo_->AddString(kNoMicrophone);
    micIds_.push_back("0");
  }
  micCombo_->SetCurSel(selected);
  // Every output: names on Linux are the sound cards' own, no prefix marks a speaker.
  DeviceMap speakers;
  EnumerateDevices(DeviceCategory::kAudioRenderer, speakers);
  for (const auto& [id, name] : speakers) {
    speakerCombo_->AddString(name);
    speakerIds_.push_back(id);
  }
  if (speakerIds_.empty()) {
    speakerCombo_->AddString(kNoSpeaker);
    speakerIds_.push_back("0");
  }
  speakerCombo_->SetCurSel(0);

  micSlider_ = MakeRef<UIVoiceModifyControl>();
  micSlider_->Build(micSliderArea.get());
  speakerSlider_ = MakeRef<UIVoiceModifyControl>();
  speakerSlider_->Build(speakerSliderArea.get());
  volumes_ = std::make_unique<platform::PulseVolumes>();
  // The sliders show what the devices have; nothing is written back on opening.
  ReadMicVolume();
  ShowVolume(speakerSlider_.get(), speakerVolumeTip_.get(), volumes_->DefaultSinkVolume());
  // Attached after both sliders have their first values, so setting those cannot come back through
  // OnVoiceValueChanged as a change to the device.
  micSlider_->SetSink(this);
  speakerSlider_->SetSink(this);

  // Level messages are posted to the dialog's window, so the page has to filter that window's
  // messages to see them.
  if (dialog_)
    dialog_->GetAdapter()->AddMessageFilter(this);
}

// Called by Build and again after each change of microphone. The check also covers a selection
// change that comes before Build has made the slider and volumes_, because the list's sink is
// attached earlier.
void AudioCheck::ReadMicVolume() {
  if (!micSlider_ || !volumes_)
    return;
  std::string source = platform::PulseVolumes::SourceNameOfDevice(SelectedMicrophone());
  ShowVolume(micSlider_.get(), micVolumeTip_.get(), volumes_->SourceVolume(source));
}

// A negative percent means there is no volume to set. For example, -1 gives an inert slider at 0
// with the tip visible, while 40 gives an adjustable slider at 40 with the tip hidden.
void AudioCheck::ShowVolume(UIVoiceModifyControl* slider, UIControlBase* tip, int percent) {
  slider->SetAdjustable(percent >= 0);
  slider->SetValue(std::max(percent, 0), false);
  if (tip)
    tip->SetVisible(percent < 0);
  Redraw();
}

// Falls back to "0" when the page is not built, nothing is selected or the index lies outside
// micIds_, so callers need to test only one value.
std::string AudioCheck::SelectedMicrophone() const {
  int index = micCombo_ ? micCombo_->GetCurSel() : -1;
  if (index < 0 || index >= static_cast<int>(micIds_.size()))
    return "0";
  return micIds_[static_cast<std::size_t>(index)];
}

void AudioCheck::Shown(bool) {
  // The lists are drawn by the tree and follow their page; nothing else to do.
}

// Without a list there is no choice to store, so the saved setting stays untouched and the result
// counts as success.
bool AudioCheck::Save() {
  return !micCombo_ || WriteSetting(kDeviceSection, kMicrophoneKey, SelectedMicrophone());
}

// Also run by the destructor. After an earlier call the pointers are null and the player is idle,
// so the second pass has little left to do.
void AudioCheck::Release() {
  // The capture is stopped and this observer removed before the rest is torn down, because
  // OnNewSource is called from another thread.
  if (capture_) {
    capture_->Stop();
    capture_->RemoveObserver("miccheck");
    capture_.reset();
  }
  player_.Stop();
  if (dialog_) {
    dialog_->GetAdapter()->RemoveMessageFilter(this);
    dialog_ = nullptr;
  }
  events_->Reset();
  // The lists and sliders hold a plain pointer to this page; clear it before dropping the
  // references, as the controls can live on in the tree.
  for (ComboBoxListControl* combo : {micCombo_.get(), speakerCombo_.get()}) {
    if (combo)
      combo->SetEventSink(nullptr);
  }
  for (UIVoiceModifyControl* slider : {micSlider_.get(), speakerSlider_.get()}) {
    if (slider)
      slider->SetSink(nullptr);
  }
  micCombo_.reset();
  speakerCombo_.reset();
  micSlider_.reset();
  speakerSlider_.reset();
  micVolumeTip_.reset();
  speakerVolumeTip_.reset();
  parent_ = nullptr;
}

// The names must match those given to TestButton in Build; a click on a control with another name
// does nothing but still returns 1.
int AudioCheck::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  if (name == "mic_begin")
    MicBegin();
  else if (name == "mic_stop")
    MicStop();
  else if (name == "waveout_begin")
    WaveoutBegin();
  else if (name == "waveout_stop")
    WaveoutStop();
  return 1;
}

void AudioCheck::MicBegin() {
  // The two stop methods never call a begin method, so stopping the other test from here and from
  // WaveoutBegin cannot loop.
  WaveoutStop();
  std::string id = SelectedMicrophone();
  if (id == "0")
    return;  // no microphone to test: nothing starts
  if (capture_) {
    capture_->Stop();
    capture_->RemoveObserver("miccheck");
    capture_.reset();
  }
  // Stored before the capture starts, because OnNewSource reads it on the delivery thread as soon
  // as data comes; hence the atomic.
  levelTarget_ = dialog_ ? dialog_->GetHwnd() : 0;
  // Kept in a local until Init succeeds, so a microphone that fails to open never makes capture_
  // non-null and MicTesting stays false.
  auto capture = std::make_unique<MicrophoneGraph>();
  capture->AddObserver("miccheck", this);
  AudioSettings settings;
  settings.deviceId = id;
  settings.sampleRate = 32000;
  settings.bitsPerSample = 16;
  settings.channels = 1;
  settings.aacBitRate = 16000;
  settings.captureSampleRate = 32000;
  settings.captureBitsPerSample = 16;
  settings.captureChannels = 1;
  if (capture->Init(settings) != 0) {
    capture->RemoveObserver("miccheck");
    return;  // the microphone cannot be opened: the buttons stay as they are
  }
  capture->Start();
  // Levels posted since Start are not lost: FilterMessage runs on this same UI thread, so it
  // handles them after capture_ is set.
  capture_ = std::move(capture);
  ShowButtons("mic_begin", "mic_stop");
}

// Works without a running test too: WaveoutBegin calls it every time, and it then merely puts the
// bar and buttons back to rest. After Release parent_ is null and the controls are left alone.
void AudioCheck::MicStop() {
  if (capture_) {
    capture_->Stop();
    capture_->RemoveObserver("miccheck");
    capture_.reset();
  }
  if (!parent_)
    return;
  SetBar(parent_->FindChildByName("micmeterbkg"), kMicBarLeft, kMicBarTop, kMicBarBottom, 0);
  lastMicValue_ = 0;
  ShowButtons("mic_stop", "mic_begin");
}

void AudioCheck::WaveoutBegin() {
  MicStop();
  player_.Start();
  if (!parent_)
    return;
  ShowButtons("waveout_begin", "waveout_stop");
  // The speaker shows no measured level: a full bar says "sound is going out".
  SetBar(parent_->FindChildByName("waveoutmeterbkg"), kSpeakerBarLeft, kSpeakerBarTop,
         kSpeakerBarBottom, 100);
}

void AudioCheck::WaveoutStop() {
  // Waits for the playing thread to finish, so the sound has ended before MicBegin opens the
  // microphone. When nothing plays it returns at once.
  player_.Stop();
  if (!parent_)
    return;
  ShowButtons("waveout_stop", "waveout_begin");
  SetBar(parent_->FindChildByName("waveoutmeterbkg"), kSpeakerBarLeft, kSpeakerBarTop,
         kSpeakerBarBottom, 0);
}

// Needs parent_ set. The stop methods and WaveoutBegin check it; MicBegin gets here only with a
// real microphone id, which requires a built page.
void AudioCheck::ShowButtons(const char* hide, const char* show) {
  if (UIControlBase* gone = parent_->FindChildByName(hide))
    gone->SetVisible(false);
  if (UIControlBase* shown = parent_->FindChildByName(show))
    shown->SetVisible(true);
  Redraw();
}

void AudioCheck::SetBar(UIControlBase* bar, int left, int top, int bottom, int value) {
  if (!bar || !parent_)
    return;
  // The bar grows from the meter's left edge, one pixel per level step, up to 100.
  int right = value <= 100 ? left + value : left + 100;
  bar->SetLayout("relative:rtrt", left, top, right, bottom);
  bar->Layout(parent_->GetRect());
  Redraw();
}

void AudioCheck::Redraw() {
  if (parent_)
    parent_->Invalidate();
}

void AudioCheck::OnNewSource(const std::string&, DataBufferRef buffer) {
  if (!buffer || !buffer->data())
    return;
  // Shifts the level onto the bar's scale: -100 becomes 0, an empty bar, and -40 becomes 60. Only
  // the atomic target and a post are used here, as the controls belong to the UI thread.
  int value = MicrophoneLevel(buffer->data(), buffer->length) + 100;
  platform::PostMessage(levelTarget_.load(), kWmMicLevel, 0, value);
}

// Returning 0 passes the message on; 1 marks it as handled. Levels are posted with wparam 0, so a
// message with the same number and another wparam is left to others.
int AudioCheck::FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam lparam) {
  if (message != kWmMicLevel || wparam != 0)
    return 0;
  // A level still on its way when the test stopped leaves the bar at rest.
  if (capture_ && parent_) {
    lastMicValue_ = static_cast<int>(lparam);
    SetBar(parent_->FindChildByName("micmeterbkg"), kMicBarLeft, kMicBarTop, kMicBarBottom,
           lastMicValue_);
  }
  return 1;
}

// The microphone is looked up at each change, so the value goes to the device selected now, not
// the one selected when the page was built.
void AudioCheck::OnVoiceValueChanged(UIVoiceModifyControl* slider, int value) {
  if (!volumes_)
    return;
  // Failures are not shown: the slider stays where the teacher put it.
  if (slider == micSlider_.get()) {
    std::string source = platform::PulseVolumes::SourceNameOfDevice(SelectedMicrophone());
    volumes_->SetSourceVolume(source, value);
  } else if (slider == speakerSlider_.get()) {
    volumes_->SetDefaultSinkVolume(value);
  }
}

void AudioCheck::OnSelectionChanged(ComboBoxListControl* combo) {
  if (combo != micCombo_.get())
    return;  // the output list changes nothing: the test sound goes to the default output
  ReadMicVolume();
  // A running test moves to the new microphone. MicStop comes first and restores the resting look,
  // so if the new entry cannot be tested the page is already showing the begin button.
  if (capture_) {
    MicStop();
    MicBegin();
  }
}
