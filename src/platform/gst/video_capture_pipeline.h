// VideoCapturePipeline: one camera, opened by device id, delivering 24-bit bottom-up
// BGR pictures (rows packed, width x 3 bytes) in a callback on GStreamer's streaming
// thread. Open() picks the camera's format as PickCameraMode says: the asked size at
// the asked rate when offered, else the camera's largest size. Start/Stop/the destructor
// come from one controlling thread; Stop() returns once no callback runs any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct VideoCaptureRequest {
  std::string deviceId;
  int width = 640;
  int height = 360;
  int frameRate = 20;
};

struct VideoCaptureFormat {
  int width = 0;
  int height = 0;
  int frameRate = 0;  // pictures per second the camera delivers (rounded)
};

// One captured picture, top-down as the camera gives it; CopyBottomUp writes it in the
// system's picture layout into `out` (width x 3 x height bytes).
struct CapturedPicture {
  const std::uint8_t* topRow = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  std::size_t PackedSize() const { return static_cast<std::size_t>(width) * 3 * height; }
  void CopyBottomUp(std::uint8_t* out) const;
};

class VideoCapturePipeline {
 public:
  using PictureHandler = std::function<void(const CapturedPicture& picture)>;
  // The device went away or failed while capturing (streaming thread). Delivery has
  // ended; Stop() is still to be called by the owner.
  using EndHandler = std::function<void()>;

  // Null when the device id is unknown or the camera cannot be opened.
  static std::unique_ptr<VideoCapturePipeline> Open(const VideoCaptureRequest& request,
                                                    PictureHandler onPicture,
                                                    EndHandler onEnd = {});
  ~VideoCapturePipeline();

  const VideoCaptureFormat& format() const;
  bool Start();
  void Stop();
  bool IsCapturing() const;

  struct Impl;

 private:
  explicit VideoCapturePipeline(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
