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

// With VELTRANO_FAKE_DEVICES=1 the lists also hold a test camera (moving colour bars,
// 640 x 360 at 30, 25, 20, 15, 10 or 5 pictures/s and 1280 x 720 at 30) and a test
// microphone (a 440 Hz tone). With VELTRANO_FAKE_DEVICES=2 they hold a second of each as well, told apart
// from the first by what they give: a white ball moving over black, a 1000 Hz tone.
// VELTRANO_FAKE_CAMERA_DELAY_MS=N makes the test cameras open at once but hold back
// their pictures for N ms after the first one was taken ("never": they give none), as
// a busy or covered camera does. VELTRANO_FAKE_CAMERA_FRAMES=N makes them stop
// delivering after N pictures, as a camera unplugged mid-class does.
bool FakeDevicesEnabled();
int FakeDeviceCount();  // 0, 1 or 2 of each kind
inline constexpr char kFakeCameraId[] = "test:camera";
inline constexpr char kFakeMicrophoneId[] = "test:microphone";
inline constexpr char kFakeCamera2Id[] = "test:camera2";
inline constexpr char kFakeMicrophone2Id[] = "test:microphone2";

}  // namespace platform
