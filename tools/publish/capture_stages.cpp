/*
 * Turns the camera and microphone choices into device ids, opens those devices and hooks them into
 * the publishing chain. Open comes first, as its two flags decide what Attach wires; Attach leaves
 * the chain's fields alone for a device that was not chosen. Sound runs from the microphone
 * through the edit filter to the AAC stage.
 */
#include "capture_stages.h"
#include "media/codec/aac_stage.h"

#include <cstdio>

namespace {

// The id for a choice: "none" → empty, "first" → the smallest id, else the id itself
// when the list holds it. False when the device is not there.
bool Choose(const std::string& choice, DeviceCategory category, std::string& id) {
  // Cleared first, so a false return leaves no old id behind.
  id.clear();
  if (choice == "none")
    return true;
  DeviceMap devices;
  EnumerateDevices(category, devices);
  if (choice == "first") {
    if (devices.empty())
      return false;
    id = devices.begin()->first;
    return true;
  }
  if (!devices.count(choice))
    return false;
  id = choice;
  return true;
}

}  // namespace

void PrintDevices() {
  const std::pair<DeviceCategory, const char*> kinds[] = {
      {DeviceCategory::kVideoInput, "camera"},
      {DeviceCategory::kAudioInput, "microphone"},
      {DeviceCategory::kAudioRenderer, "speaker"}};
  for (const auto& [category, label] : kinds) {
    DeviceMap devices;
    EnumerateDevices(category, devices);
    for (const auto& [id, name] : devices)
      std::printf("%s\t%s\t%s\n", label, id.c_str(), name.c_str());
  }
  std::fflush(stdout);
}

bool CaptureStages::Open(const PublishOptions& options,
                         VideoSettings& video,
                         AudioSettings& audio,
                         std::string& error) {
  // Both choices are looked up before a device is opened, so a wrong microphone id fails without
  // starting the camera.
  if (!Choose(options.camera, DeviceCategory::kVideoInput, video.deviceId)) {
    error = "camera \"" + options.camera + "\" not found (see --list-devices)";
    return false;
  }
  if (!Choose(options.mic, DeviceCategory::kAudioInput, audio.deviceId)) {
    error = "microphone \"" + options.mic + "\" not found (see --list-devices)";
    return false;
  }
  // The choice "none" succeeds with an empty id, so camera mode has to be checked separately.
  if (options.mode == "camera" && video.deviceId.empty()) {
    error = "--mode camera needs a camera";
    return false;
  }
  if (!video.deviceId.empty()) {
    if (camera_.Init(video) != 0) {
      error = "the camera " + video.deviceId + " cannot be opened";
      return false;
    }
    hasCamera_ = true;
  }
  if (!audio.deviceId.empty()) {
    if (microphone_.Init(audio) != 0) {
      error = "the microphone " + audio.deviceId + " cannot be opened";
      return false;
    }
    hasMicrophone_ = true;
  }
  return true;
}

void CaptureStages::Attach(PublishingChain& chain) {
  if (hasMicrophone_) {
    audioEdit_.Init(32000, 3);
    audioEdit_.Start();
    // Uses the settings of the opened microphone, so this must follow Open.
    aac_.SetConfig(microphone_.settings());
    aac_.Start();
    // Connected after both audio stages have started, so sound never reaches one that is not yet
    // running.
    microphone_.AddObserver("audioedit", &audioEdit_);
    audioEdit_.AddObserver(kAacStageName, &aac_);
    chain.aac = &aac_;
    chain.microphone = &microphone_;
  }
  if (hasCamera_) {
    chain.camera = &camera_;
    chain.cameraControl = &camera_;
  }
}

void CaptureStages::EnterCameraMode(SourceCombine& combine) {
  // The mode changes before the camera resumes, so its first picture already meets a compositor in
  // camera mode.
  combine.SetMode(SourceCombine::kCamera);
  camera_.Pause(false);
}

// Sources stop before the stages they feed. It also runs for devices that were never opened.
void CaptureStages::Stop() {
  microphone_.Stop();
  camera_.Stop();
  audioEdit_.Stop();
  aac_.Stop();
}
