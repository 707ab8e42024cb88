// The two settings records that the room controller (and the device test) fill and
// hand to the capture graphs and the stages behind them: what to capture, at what
// size and rate, and how the publishing stages describe and encode it. Plain values,
// copied by whoever keeps them.
#pragma once

#include <cstdint>
#include <string>

struct VideoSettings {
  std::string deviceId;  // a camera id from EnumerateDevices(DeviceCategory::kVideoInput)
  std::uint32_t preferredWidth = 640;  // the stream's picture size (RTMP metadata)
  std::uint32_t preferredHeight = 360;
  std::uint32_t captureWidth = 640;  // the size asked of the camera
  std::uint32_t captureHeight = 360;
  std::uint32_t bitRate = 400;   // kbit/s: 400 in the room, 150 in the camera test
  std::uint32_t frameRate = 20;  // pictures per second asked of the camera
};

struct AudioSettings {
  std::string deviceId;  // a microphone id from EnumerateDevices(DeviceCategory::kAudioInput)
  std::uint32_t sampleRate = 32000;  // what the AAC and RTMP stages encode and announce
  std::uint16_t bitsPerSample = 16;
  std::uint16_t channels = 2;
  std::uint32_t aacBitRate = 16000;         // bit/s per channel
  std::uint32_t captureSampleRate = 32000;  // what the microphone graph captures
  std::uint16_t captureBitsPerSample = 16;
  std::uint16_t captureChannels = 2;
};
