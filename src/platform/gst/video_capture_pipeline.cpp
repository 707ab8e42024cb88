/*
 * Opens one camera as a GStreamer chain and hands its pictures to a callback. Open() makes the
 * source, probes it for a mode, pins that mode with a capsfilter, converts to BGR and ends in an
 * appsink whose samples are mapped and passed on as CapturedPicture. The finished pipeline goes to
 * a PipelineRunner, and Start, Stop and IsCapturing forward to it. The probe has to come before
 * the chain is built: it takes the source to READY and back to NULL, and its result supplies the
 * caps.
 */
#include "platform/gst/video_capture_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/debug_log.h"
#include "platform/gst/camera_mode.h"
#include "platform/gst/capture_sources.h"
#include "platform/gst/pipeline_runner.h"

namespace platform {

// Source row y lands in output row height - 1 - y: with height 3, row 0 goes to row 2. Reading
// steps by stride, which may include padding, while writing steps by width x 3, so padding bytes
// are left behind.
void CapturedPicture::CopyBottomUp(std::uint8_t* out) const {
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(out + static_cast<std::size_t>(height - 1 - y) * row,
                topRow + static_cast<std::size_t>(y) * stride, row);
}

// Keeps the GStreamer types out of the header. Open() fills the format before the object exists
// for callers, and the runner owns the pipeline.
struct VideoCapturePipeline::Impl {
  VideoCaptureFormat format;
  std::unique_ptr<gst::PipelineRunner> runner;
};

namespace {

// Every path leaves the source in NULL, ready to be put into the pipeline. Empty when the camera
// does not open, has no "src" pad or PickCameraMode finds nothing.
std::optional<gst::CameraMode> ProbeCamera(GstElement* source, const VideoCaptureRequest& request) {
  // The camera answers what it offers once opened (READY).
  if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(source, GST_STATE_NULL);
    return std::nullopt;
  }
  gst::PadPtr pad(gst_element_get_static_pad(source, "src"));
  gst::CapsPtr offered(pad ? gst_pad_query_caps(pad.get(), nullptr) : nullptr);
  std::optional<gst::CameraMode> mode;
  if (offered) {
    // gst_caps_normalize takes over the caps it is given, hence release(). It spreads value lists,
    // such as several rates for one size, into one structure per value.
    gst::CapsPtr normalized(gst_caps_normalize(offered.release()));
    mode = gst::PickCameraMode(normalized.get(), request);
  }
  // Closes the device again; the pipeline opens it anew when it starts.
  gst_element_set_state(source, GST_STATE_NULL);
  return mode;
}

}  // namespace

VideoCapturePipeline::VideoCapturePipeline(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoCapturePipeline::~VideoCapturePipeline() = default;

std::unique_ptr<VideoCapturePipeline> VideoCapturePipeline::Open(const VideoCaptureRequest& request,
                                                                 PictureHandler onPicture,
                                                                 EndHandler onEnd) {
  gst::ElementPtr source = gst::MakeCaptureSource(request.deviceId, DeviceCategory::kCamera);
  if (!source)
    return nullptr;
  std::optional<gst::CameraMode> mode = ProbeCamera(source.get(), request);
  // Turns away a mode without a positive size or rate before it reaches the caps and the reported
  // format.
  if (!mode || mode->width <= 0 || mode->height <= 0 || mode->rateNum <= 0)
    return nullptr;

  // A new pipeline carries a floating reference; sinking it gives ElementPtr a real one to
  // release.
  gst::ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("camera"))));
  gst::ElementPtr chosen = gst::MakeElement("capsfilter");
  // Null is normal for a camera that sends raw pictures; the linking loop then joins the
  // capsfilter straight to videoconvert.
  gst::ElementPtr decoder = mode->media == "image/jpeg" ? gst::MakeElement("jpegdec") : nullptr;
  gst::ElementPtr convert = gst::MakeElement("videoconvert");
  gst::ElementPtr bgr = gst::MakeElement("capsfilter");
  gst::ElementPtr sink = gst::MakeElement("appsink");
  if (!chosen || !convert || !bgr || !sink || (mode->media == "image/jpeg" && !decoder))
    return nullptr;
  // Without these caps negotiation could settle on another size or rate than the one format()
  // reports.
  gst::CapsPtr chosenCaps(gst_caps_new_simple(
      mode->media.c_str(), "width", G_TYPE_INT, mode->width, "height", G_TYPE_INT, mode->height,
      "framerate", GST_TYPE_FRACTION, mode->rateNum, mode->rateDen, nullptr));
  g_object_set(chosen.get(), "caps", chosenCaps.get(), nullptr);
  gst::CapsPtr bgrCaps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr));
  g_object_set(bgr.get(), "caps", bgrCaps.get(), nullptr);
  // Pictures flow as fast as the camera gives them: no clock sync at the sink.
  g_object_set(sink.get(), "sync", FALSE, "emit-signals", FALSE, nullptr);

  GstBin* bin = GST_BIN(pipeline.get());
  GstElement* chain[] = {source.get(),  chosen.get(), decoder.get(),
                         convert.get(), bgr.get(),    sink.get()};
  GstElement* previous = nullptr;
  for (GstElement* element : chain) {
    if (!element)
      continue;
    // The elements are sunk already, so the bin takes a reference of its own; ours go
    // at the end of this function and the pipeline alone keeps them.
    gst_bin_add(bin, element);
    // Linking comes after gst_bin_add because both elements must already share the bin.
    if (previous && !gst_element_link(previous, element))
      return nullptr;
    previous = element;
  }

  auto impl = std::make_unique<Impl>();
  impl->format.width = mode->width;
  impl->format.height = mode->height;
  // 30000/1001 is 29.97 and is reported as 30.
  impl->format.frameRate =
      static_cast<int>(std::lround(static_cast<double>(mode->rateNum) / mode->rateDen));
  // Runs for each sample and reads the size from its caps. The picture points into the mapped
  // buffer, so the handler must copy what it wants to keep before it returns.
  auto handleSample = [onPicture = std::move(onPicture)](GstSample* sample) {
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
      return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
      return;
    CapturedPicture picture;
    picture.topRow = map.data;
    picture.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    picture.width = GST_VIDEO_INFO_WIDTH(&info);
    picture.height = GST_VIDEO_INFO_HEIGHT(&info);
    // The last row may lack padding, so it counts with width x 3 only. A 3 x 2 picture with stride
    // 12 needs 12 + 9 = 21 bytes; a shorter buffer is dropped.
    if (static_cast<std::size_t>(picture.stride) * (picture.height - 1) +
            static_cast<std::size_t>(picture.width) * 3 <=
        map.size)
      onPicture(picture);
    gst_buffer_unmap(buffer, &map);
  };
  // The local sink reference ends with this function; the raw pointer stays valid because the
  // pipeline's bin holds the element.
  impl->runner = std::make_unique<gst::PipelineRunner>(std::move(pipeline), sink.get(),
                                                       std::move(handleSample), std::move(onEnd));
  return std::unique_ptr<VideoCapturePipeline>(new VideoCapturePipeline(std::move(impl)));
}

const VideoCaptureFormat& VideoCapturePipeline::format() const {
  return impl_->format;
}

bool VideoCapturePipeline::Start() {
  return impl_->runner->Start();
}

void VideoCapturePipeline::Stop() {
  impl_->runner->Stop();
}

bool VideoCapturePipeline::IsCapturing() const {
  return impl_->runner->IsCapturing();
}

}  // namespace platform
