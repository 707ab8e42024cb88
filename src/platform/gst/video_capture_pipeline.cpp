#include "platform/gst/video_capture_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/debug_log.h"
#include "platform/gst/capture_sources.h"
#include "platform/gst/pipeline_runner.h"

namespace platform {

void CapturedPicture::CopyBottomUp(std::uint8_t* out) const {
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(out + static_cast<std::size_t>(height - 1 - y) * row,
                topRow + static_cast<std::size_t>(y) * stride, row);
}

struct VideoCapturePipeline::Impl {
  VideoCaptureFormat format;
  std::unique_ptr<gst::PipelineRunner> runner;
};

namespace {

// One format the camera can deliver, fixed to a size and a rate.
struct CameraMode {
  std::string media;  // "video/x-raw" or "image/jpeg"
  int width = 0;
  int height = 0;
  int rateNum = 0;
  int rateDen = 1;
};

bool IntFits(const GValue* value, int wanted) {
  if (!value)
    return false;
  if (G_VALUE_HOLDS_INT(value))
    return g_value_get_int(value) == wanted;
  if (GST_VALUE_HOLDS_INT_RANGE(value))
    return gst_value_get_int_range_min(value) <= wanted &&
           wanted <= gst_value_get_int_range_max(value);
  return false;
}

int IntMax(const GValue* value) {
  if (!value)
    return 0;
  if (G_VALUE_HOLDS_INT(value))
    return g_value_get_int(value);
  if (GST_VALUE_HOLDS_INT_RANGE(value))
    return gst_value_get_int_range_max(value);
  return 0;
}

// The asked rate when the structure offers it, else the nearest offered one.
void PickRate(const GstStructure* structure, int asked, CameraMode& mode) {
  const GValue* rate = gst_structure_get_value(structure, "framerate");
  mode.rateNum = asked;
  mode.rateDen = 1;
  if (!rate)
    return;
  if (GST_VALUE_HOLDS_FRACTION(rate)) {
    mode.rateNum = gst_value_get_fraction_numerator(rate);
    mode.rateDen = gst_value_get_fraction_denominator(rate);
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
    const GValue* low = gst_value_get_fraction_range_min(rate);
    const GValue* high = gst_value_get_fraction_range_max(rate);
    double lowRate = static_cast<double>(gst_value_get_fraction_numerator(low)) /
                     std::max(1, gst_value_get_fraction_denominator(low));
    double highRate = static_cast<double>(gst_value_get_fraction_numerator(high)) /
                      std::max(1, gst_value_get_fraction_denominator(high));
    if (asked < lowRate) {
      mode.rateNum = gst_value_get_fraction_numerator(low);
      mode.rateDen = gst_value_get_fraction_denominator(low);
    } else if (asked > highRate) {
      mode.rateNum = gst_value_get_fraction_numerator(high);
      mode.rateDen = gst_value_get_fraction_denominator(high);
    }
  }
}

// The asked size when the camera offers it (raw before JPEG), else its largest size;
// the rate as PickRate says.
std::optional<CameraMode> PickMode(GstCaps* offered, const VideoCaptureRequest& request) {
  std::optional<CameraMode> exact;
  std::optional<CameraMode> largest;
  long largestArea = 0;
  int loggedWidth = -1;
  int loggedHeight = -1;
  for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
    const GstStructure* structure = gst_caps_get_structure(offered, i);
    std::string_view media = gst_structure_get_name(structure);
    bool raw = media == "video/x-raw";
    if (!raw && media != "image/jpeg")
      continue;
    const GValue* width = gst_structure_get_value(structure, "width");
    const GValue* height = gst_structure_get_value(structure, "height");
    CameraMode mode;
    mode.media = std::string(media);
    // One line per size (the same size comes in many pixel formats).
    if (IntMax(width) != loggedWidth || IntMax(height) != loggedHeight) {
      loggedWidth = IntMax(width);
      loggedHeight = IntMax(height);
      platform::DebugLog("Lumivox", "Lumivox,lw=%d,lh=%d", loggedWidth, loggedHeight);
    }
    if (IntFits(width, request.width) && IntFits(height, request.height)) {
      if (!exact || (raw && exact->media != "video/x-raw")) {
        mode.width = request.width;
        mode.height = request.height;
        PickRate(structure, request.frameRate, mode);
        exact = mode;
      }
      continue;
    }
    mode.width = IntMax(width);
    mode.height = IntMax(height);
    long area = static_cast<long>(mode.width) * mode.height;
    if (area > largestArea || (area == largestArea && raw && largest->media != "video/x-raw")) {
      PickRate(structure, request.frameRate, mode);
      largest = mode;
      largestArea = area;
    }
  }
  return exact ? exact : largest;
}

std::optional<CameraMode> ProbeCamera(GstElement* source, const VideoCaptureRequest& request) {
  // The camera answers what it offers once opened (READY).
  if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(source, GST_STATE_NULL);
    return std::nullopt;
  }
  gst::PadPtr pad(gst_element_get_static_pad(source, "src"));
  gst::CapsPtr offered(pad ? gst_pad_query_caps(pad.get(), nullptr) : nullptr);
  std::optional<CameraMode> mode;
  if (offered) {
    gst::CapsPtr normalized(gst_caps_normalize(offered.release()));
    mode = PickMode(normalized.get(), request);
  }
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
  std::optional<CameraMode> mode = ProbeCamera(source.get(), request);
  if (!mode || mode->width <= 0 || mode->height <= 0 || mode->rateNum <= 0)
    return nullptr;

  gst::ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("camera"))));
  gst::ElementPtr chosen = gst::MakeElement("capsfilter");
  gst::ElementPtr decoder = mode->media == "image/jpeg" ? gst::MakeElement("jpegdec") : nullptr;
  gst::ElementPtr convert = gst::MakeElement("videoconvert");
  gst::ElementPtr bgr = gst::MakeElement("capsfilter");
  gst::ElementPtr sink = gst::MakeElement("appsink");
  if (!chosen || !convert || !bgr || !sink || (mode->media == "image/jpeg" && !decoder))
    return nullptr;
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
    if (previous && !gst_element_link(previous, element))
      return nullptr;
    previous = element;
  }

  auto impl = std::make_unique<Impl>();
  impl->format.width = mode->width;
  impl->format.height = mode->height;
  impl->format.frameRate =
      static_cast<int>(std::lround(static_cast<double>(mode->rateNum) / mode->rateDen));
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
    if (static_cast<std::size_t>(picture.stride) * (picture.height - 1) +
            static_cast<std::size_t>(picture.width) * 3 <=
        map.size)
      onPicture(picture);
    gst_buffer_unmap(buffer, &map);
  };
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
