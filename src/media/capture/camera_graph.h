// CameraGraph: the camera. Init() opens the chosen camera at the asked capture size
// and rate (else the camera's largest size) and works out how many pictures to drop to
// reach the asked rate; the graph then delivers 24-bit bottom-up BGR pictures of the
// negotiated size, type DataType_Video, stamped with the media clock. Threads and
// switches as CaptureGraph says.
#pragma once

#include <memory>

#include "media/capture/capture_graph.h"
#include "media/capture/frame_drop_rule.h"
#include "media/stage/capture_settings.h"
#include "media/stage/media_clock.h"
#include "media/stage/picture_pool.h"

namespace platform {
class VideoCapturePipeline;
struct CapturedPicture;
}  // namespace platform

class CameraGraph : public CaptureGraph {
 public:
  explicit CameraGraph(MediaClock& clock = MediaClock::Instance());
  ~CameraGraph() override;

  // 0 when the camera is open; -1 for an empty or unknown id or a camera that cannot
  // be opened (the graph then never delivers). Stops a running graph first.
  int Init(const VideoSettings& settings);

  const VideoSettings& settings() const { return settings_; }
  int negotiatedWidth() const { return width_; }
  int negotiatedHeight() const { return height_; }
  // Pictures per second the camera delivers, before the drop rule.
  int deviceFrameRate() const { return deviceRate_; }
  const FrameDropRule& frameDropRule() const { return dropRule_; }

  bool IsCapturing() const override;

 private:
  bool StartDevice() override;
  void StopDevice() override;
  void OnStop() override;
  void OnPicture(const platform::CapturedPicture& picture);  // streaming thread

  MediaClock& clock_;
  VideoSettings settings_;
  std::unique_ptr<platform::VideoCapturePipeline> pipeline_;
  FrameDropRule dropRule_;
  int width_ = 0;
  int height_ = 0;
  int deviceRate_ = 0;
  // The pictures delivered lately: one queued, one in delivery, the compositor's and a
  // preview's latest.
  PicturePool pictures_{4};
};
