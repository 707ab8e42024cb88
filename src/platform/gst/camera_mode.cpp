#include "platform/gst/camera_mode.h"

#include <gst/gst.h>

#include <algorithm>
#include <string>

#include "platform/debug_log.h"
#include "platform/gst/gst_runtime.h"
#include "platform/gst/video_capture_pipeline.h"

namespace platform::gst {
namespace {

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

double RateOf(const GValue* fraction) {
  return static_cast<double>(gst_value_get_fraction_numerator(fraction)) /
         std::max(1, gst_value_get_fraction_denominator(fraction));
}

// Whether the structure's rate can be exactly `asked` pictures a second (a structure
// that names no rate takes any).
bool RateFits(const GstStructure* structure, int asked) {
  const GValue* rate = gst_structure_get_value(structure, "framerate");
  if (!rate)
    return true;
  if (GST_VALUE_HOLDS_FRACTION(rate))
    return static_cast<long long>(gst_value_get_fraction_numerator(rate)) ==
           static_cast<long long>(asked) * gst_value_get_fraction_denominator(rate);
  if (GST_VALUE_HOLDS_FRACTION_RANGE(rate))
    return RateOf(gst_value_get_fraction_range_min(rate)) <= asked &&
           asked <= RateOf(gst_value_get_fraction_range_max(rate));
  return false;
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
    if (asked < RateOf(low)) {
      mode.rateNum = gst_value_get_fraction_numerator(low);
      mode.rateDen = gst_value_get_fraction_denominator(low);
    } else if (asked > RateOf(high)) {
      mode.rateNum = gst_value_get_fraction_numerator(high);
      mode.rateDen = gst_value_get_fraction_denominator(high);
    }
  }
}

struct Candidate {
  CameraMode mode;
  bool raw = false;
  bool rateFits = false;
};

// Raw before JPEG, then a rate that takes the asked one; otherwise the earlier stays.
bool Better(const Candidate& offered, const std::optional<Candidate>& held) {
  if (!held)
    return true;
  if (offered.raw != held->raw)
    return offered.raw;
  return offered.rateFits && !held->rateFits;
}

}  // namespace

std::optional<CameraMode> PickCameraMode(GstCaps* offered, const VideoCaptureRequest& request) {
  std::optional<Candidate> exact;
  std::optional<Candidate> largest;
  long largestArea = 0;
  int loggedWidth = -1;
  int loggedHeight = -1;
  for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
    const GstStructure* structure = gst_caps_get_structure(offered, i);
    std::string_view media = gst_structure_get_name(structure);
    Candidate candidate;
    candidate.raw = media == "video/x-raw";
    if (!candidate.raw && media != "image/jpeg")
      continue;
    const GValue* width = gst_structure_get_value(structure, "width");
    const GValue* height = gst_structure_get_value(structure, "height");
    candidate.mode.media = std::string(media);
    candidate.rateFits = RateFits(structure, request.frameRate);
    // One line per size (the same size comes in many pixel formats and rates).
    if (IntMax(width) != loggedWidth || IntMax(height) != loggedHeight) {
      loggedWidth = IntMax(width);
      loggedHeight = IntMax(height);
      platform::DebugLog("Lumivox", "Lumivox,lw=%d,lh=%d", loggedWidth, loggedHeight);
    }
    if (IntFits(width, request.width) && IntFits(height, request.height)) {
      if (Better(candidate, exact)) {
        candidate.mode.width = request.width;
        candidate.mode.height = request.height;
        PickRate(structure, request.frameRate, candidate.mode);
        exact = candidate;
      }
      continue;
    }
    candidate.mode.width = IntMax(width);
    candidate.mode.height = IntMax(height);
    long area = static_cast<long>(candidate.mode.width) * candidate.mode.height;
    if (area > largestArea || (area == largestArea && Better(candidate, largest))) {
      PickRate(structure, request.frameRate, candidate.mode);
      largest = candidate;
      largestArea = area;
    }
  }
  if (exact)
    return exact->mode;
  if (largest)
    return largest->mode;
  return std::nullopt;
}

std::optional<CameraMode> PickCameraMode(std::string_view offered,
                                         const VideoCaptureRequest& request) {
  if (!EnsureInitialized())
    return std::nullopt;
  CapsPtr caps(gst_caps_from_string(std::string(offered).c_str()));
  if (!caps)
    return std::nullopt;
  CapsPtr normalized(gst_caps_normalize(caps.release()));
  return PickCameraMode(normalized.get(), request);
}

}  // namespace platform::gst
