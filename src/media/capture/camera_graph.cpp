/*
 * Opens a camera through the platform's capture pipeline and feeds its pictures to the graph's
 * queue. Init() negotiates the format and derives the drop rule from the rate obtained. After
 * that, each picture arriving on the streaming thread passes the rule, is copied into a pooled
 * buffer, stamped and queued.
 */
#include "media/capture/camera_graph.h"

#include "platform/debug_log.h"
#include "platform/gst/video_capture_pipeline.h"

CameraGraph::CameraGraph(MediaClock& clock)
    : CaptureGraph("camera", DataType_Video), clock_(clock) {}

CameraGraph::~CameraGraph() {
  Stop();
  // The picture callback uses dropRule_ and pictures_, which are declared after the pipeline and
  // would be destroyed before it; resetting here makes the pipeline go first.
  pipeline_.reset();
}

int CameraGraph::Init(const VideoSettings& settings) {
  Stop();
  pipeline_.reset();
  // Cleared before anything can fail, so a failed Init() reports size 0 x 0 instead of the
  // previous camera's.
  width_ = height_ = deviceRate_ = 0;
  dropRule_ = FrameDropRule();
  settings_ = settings;
  if (settings.deviceId.empty())
    return -1;
  platform::VideoCaptureRequest request;
  request.deviceId = settings.deviceId;
  request.width = static_cast<int>(settings.captureWidth);
  request.height = static_cast<int>(settings.captureHeight);
  request.frameRate = static_cast<int>(settings.frameRate);
  pipeline_ = platform::VideoCapturePipeline::Open(
      request, [this](const platform::CapturedPicture& picture) { OnPicture(picture); },
      [] { platform::DebugLog("media/capture", "camera delivery ended"); });
  if (!pipeline_)
    return -1;
  const platform::VideoCaptureFormat& format = pipeline_->format();
  width_ = format.width;
  height_ = format.height;
  deviceRate_ = format.frameRate;
  dropRule_ = FrameDropRule::FromRates(static_cast<std::uint32_t>(deviceRate_), settings.frameRate);
  platform::DebugLog("media/capture", "Lumivox,prelw=%u,prelh=%u,last lw=%d,lh=%d",
                     settings.preferredWidth, settings.preferredHeight, width_, height_);
  return 0;
}

bool CameraGraph::IsCapturing() const {
  return pipeline_ && pipeline_->IsCapturing();
}

bool CameraGraph::StartDevice() {
  return pipeline_ && pipeline_->Start();
}

void CameraGraph::StopDevice() {
  if (pipeline_)
    pipeline_->Stop();
}

void CameraGraph::OnStop() {
  dropRule_.Reset();
}

void CameraGraph::OnPicture(const platform::CapturedPicture& picture) {
  // Checked before a buffer is taken, so a dropped picture costs no copy.
  if (!dropRule_.Pass())
    return;
  DataBufferRef buffer = pictures_.Take(picture.PackedSize());
  if (!buffer)
    return;
  picture.CopyBottomUp(buffer->data());
  buffer->type = DataType_Video;
  buffer->timestamp = clock_.Elapsed();
  buffer->width = static_cast<std::uint32_t>(picture.width);
  buffer->height = static_cast<std::uint32_t>(picture.height);
  buffer->bitCount = 24;
  QueueCaptured(std::move(buffer));
}
