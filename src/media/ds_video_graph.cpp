/*
 * Opens a camera pipeline, thins its pictures and queues them as 24-bit bottom-up buffers stamped
 * with the media clock. Init has to succeed before StartDevice can return true. From then on the
 * pipeline's callback drives OnPicture, which hands each kept picture to QueueCaptured.
 */
#include "media/ds_video_graph.h"

#include "platform/debug_log.h"
#include "platform/gst/video_capture_pipeline.h"

DSVideoGraph::DSVideoGraph(MediaClock& clock) : DSGraph("camera", DataType_Vedio), clock_(clock) {}

DSVideoGraph::~DSVideoGraph() {
  // The pipeline's callback captures this object, so the pipeline goes first, while the members
  // OnPicture uses still exist.
  Stop();
  pipeline_.reset();
}

int DSVideoGraph::Init(const VideoSettings& settings) {
  Stop();
  pipeline_.reset();
  // Cleared up front, so a failed Init reports zeros instead of the previous camera's format.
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
      [] { platform::DebugLog("Lumivox", "camera delivery ended"); });
  if (!pipeline_)
    return -1;
  const platform::VideoCaptureFormat& format = pipeline_->format();
  width_ = format.width;
  height_ = format.height;
  deviceRate_ = format.frameRate;
  // Built from the rate the device really opened with, which can differ from the requested one.
  dropRule_ = FrameDropRule::FromRates(static_cast<std::uint32_t>(deviceRate_), settings.frameRate);
  platform::DebugLog("Lumivox", "Lumivox,prelw=%u,prelh=%u,last lw=%d,lh=%d",
                     settings.preferredWidth, settings.preferredHeight, width_, height_);
  return 0;
}

bool DSVideoGraph::IsCapturing() const {
  return pipeline_ && pipeline_->IsCapturing();
}

bool DSVideoGraph::StartDevice() {
  return pipeline_ && pipeline_->Start();
}

void DSVideoGraph::StopDevice() {
  if (pipeline_)
    pipeline_->Stop();
}

void DSVideoGraph::OnStop() {
  dropRule_.Reset();
}

void DSVideoGraph::OnPicture(const platform::CapturedPicture& picture) {
  // Tested before a buffer is taken, so a dropped picture costs no copy.
  if (!dropRule_.Pass())
    return;
  DataBufferRef buffer = pictures_.Take(picture.PackedSize());
  if (!buffer)
    return;
  picture.CopyBottomUp(buffer->data());
  buffer->type = DataType_Vedio;
  buffer->timestamp = clock_.Elapsed();
  buffer->width = static_cast<std::uint32_t>(picture.width);
  buffer->height = static_cast<std::uint32_t>(picture.height);
  buffer->bitCount = 24;
  QueueCaptured(std::move(buffer));
}
