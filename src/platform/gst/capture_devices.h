// The capture and playback devices of the machine, as ordered maps from a stable
// device id to the friendly name shown to the teacher. An id selects the same device on
// the next run ("v4l2src:/dev/video0", "pulsesrc:alsa_input.usb-…"), so it can be
// kept in the settings file. Any thread; each call probes the devices afresh.
#pragma once

#include <map>
#include <string>

namespace platform {

enum class DeviceCategory {
  kCamera,      // video capture devices
  kMicrophone,  // audio capture devices, without the monitors of outputs
  kSpeaker,     // audio outputs
};

// Ordered by id.
using DeviceMap = std::map<std::string, std::string>;

DeviceMap EnumerateCaptureDevices(DeviceCategory category);

// With VELTRANO_FAKE_DEVICES=1 the lists also hold a test camera (a moving pattern at
// 30 pictures/s offering 640 x 360 and 1280 x 720) and a test microphone (a tone).
bool FakeDevicesEnabled();
inline constexpr char kFakeCameraId[] = "test:camera";
inline constexpr char kFakeMicrophoneId[] = "test:microphone";

}  // namespace platform
