// AudioCapturePipeline: one microphone, opened by device id, delivering signed 16-bit
// little-endian interleaved PCM at the asked rate and channel count, in blocks of
// exactly 1024 frames (4096 bytes at 16-bit stereo), in a callback on GStreamer's
// streaming thread. Start/Stop/the destructor come from one controlling thread; Stop()
// returns once no callback runs any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct AudioCaptureRequest {
  std::string deviceId;
  int sampleRate = 32000;
  int channels = 2;
};

class AudioCapturePipeline {
 public:
  static constexpr int kFramesPerBlock = 1024;

  using BlockHandler = std::function<void(const std::uint8_t* block, std::size_t size)>;
  // The device went away or failed while capturing (streaming thread).
  using EndHandler = std::function<void()>;

  // Null when the device id is unknown or the pipeline cannot be built.
  static std::unique_ptr<AudioCapturePipeline> Open(const AudioCaptureRequest& request,
                                                    BlockHandler onBlock,
                                                    EndHandler onEnd = {});
  ~AudioCapturePipeline();

  std::size_t blockSize() const;
  bool Start();
  void Stop();
  bool IsCapturing() const;

  struct Impl;

 private:
  explicit AudioCapturePipeline(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
