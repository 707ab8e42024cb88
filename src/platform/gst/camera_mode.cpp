/*
 * Chooses one camera mode from the caps a camera offers. The text overload parses and normalizes
 * its input, then calls the caps overload, which walks the structures once and keeps two running
 * bests: one at the asked size, one at the largest area. Better() settles ties between candidates
 * of the same group, by raw format first and RateCloser() second. A candidate at the asked size
 * wins over a larger one, whatever its format or rate.
 */
#include "platform/gst/camera_mode.h"

#include <gst/gst.h>

#include <algorithm>
#include <string>

#include "platform/debug_log.h"
#include "platform/gst/gst_runtime.h"
#include "platform/gst/video_capture_pipeline.h"

namespace platform::gst {
namespace {

// Understands a single int or an int range: 640 fits 320..1920. A missing value or another type,
// such as a list, does not fit, which is why the caps must be normalized first.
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

// For example 30000/1001 gives about 29.97; the lower bound of 1 keeps a zero denominator from
// dividing.
double RateOf(const GValue* fraction) {
  return static_cast<double>(gst_value_get_fraction_numerator(fraction)) /
         std::max(1, gst_value_get_fraction_denominator(fraction));
}

// The asked rate when the structure offers it, else the nearest offered one.
void PickRate(const GstStructure* structure, int asked, CameraMode& mode) {
  const GValue* rate = gst_structure_get_value(structure, "framerate");
  // This default stands when no rate is given or the asked one lies inside a range. With a range
  // of 5/1 to 30/1, asking 15 keeps 15/1 and asking 60 gives 30/1. A single fixed rate replaces it
  // even when it differs from the asked one.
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

// Whether `num`/`den` pictures a second is below (-1), at (0) or above (1) `asked`.
int CompareRate(int num, int den, int asked) {
  // Multiplying out instead of dividing keeps the comparison exact: 30000/1001 against 30 compares
  // 30000 with 30030 and gives -1. The 64-bit type keeps the products from overflowing.
  long long offered = num;
  long long wanted = static_cast<long long>(asked) * std::max(1, den);
  return (offered > wanted) - (offered < wanted);
}

// Whether `offered` serves the asked rate better than `held`: the asked rate itself,
// else the nearest above it (the fewest pictures to drop later), else the highest below.
bool RateCloser(const CameraMode& offered, const CameraMode& held, int asked) {
  int offeredSide = CompareRate(offered.rateNum, offered.rateDen, asked);
  int heldSide = CompareRate(held.rateNum, held.rateDen, asked);
  // When both match the asked rate this is false, so the one already held stays.
  if (offeredSide == 0 || heldSide == 0)
    return offeredSide == 0 && heldSide != 0;
  if (offeredSide != heldSide)
    return offeredSide > 0;
  // Both are on the same side here, so the closer one is the lower above and the higher below.
  // Asking 20, an offered 25/1 replaces a held 30/1; asking 30, an offered 15/1 replaces a held
  // 10/1.
  long long offeredScaled = static_cast<long long>(offered.rateNum) * std::max(1, held.rateDen);
  long long heldScaled = static_cast<long long>(held.rateNum) * std::max(1, offered.rateDen);
  return offeredSide > 0 ? offeredScaled < heldScaled : offeredScaled > heldScaled;
}

struct Candidate {
  CameraMode mode;
  bool raw = false;
};

// Raw before JPEG, then the rate nearer the asked one; on a tie the earlier stays.
bool Better(const Candidate& offered, const std::optional<Candidate>& held, int asked) {
  if (!held)
    return true;
  // Format outweighs rate: raw at 10 pictures/s beats JPEG at 30 even when 30 is asked.
  if (offered.raw != held->raw)
    return offered.raw;
  return RateCloser(offered.mode, held->mode, asked);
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
    // One line per size (the same size comes in many pixel formats and rates).
    if (IntMax(width) != loggedWidth || IntMax(height) != loggedHeight) {
      loggedWidth = IntMax(width);
      loggedHeight = IntMax(height);
      platform::DebugLog("platform/gst", "Lumivox,lw=%d,lh=%d", loggedWidth, loggedHeight);
    }
    // Both sides must fit together; a 640 x 480 entry does not serve 640 x 360 and competes by
    // area instead.
    bool askedSize = IntFits(width, request.width) && IntFits(height, request.height);
    candidate.mode.width = askedSize ? request.width : IntMax(width);
    candidate.mode.height = askedSize ? request.height : IntMax(height);
    PickRate(structure, request.frameRate, candidate.mode);
    if (askedSize) {
      if (Better(candidate, exact, request.frameRate))
        exact = candidate;
      continue;
    }
    long area = static_cast<long>(candidate.mode.width) * candidate.mode.height;
    // Area comes before format: JPEG at 1920 x 1080 (2073600) replaces raw at 1280 x 720 (921600).
    // Better() only decides between equal areas.
    if (area > largestArea ||
        (area == largestArea && Better(candidate, largest, request.frameRate))) {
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
  // gst_caps_normalize takes ownership of its argument, hence release(). It splits lists, so
  // framerate={30/1,25/1} becomes two structures, each with one rate that PickRate can read.
  CapsPtr normalized(gst_caps_normalize(caps.release()));
  return PickCameraMode(normalized.get(), request);
}

}  // namespace platform::gst
