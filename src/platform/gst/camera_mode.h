// Which of a camera's offered formats to open: the asked size when offered (raw before
// JPEG), else the camera's largest size; among those, one whose rate takes the asked
// rate, so that a camera offering several rates delivers what the room asks for rather
// than more pictures that are dropped later. Without such a rate, the nearest rate above
// it (the fewest pictures to drop), and only when none is above, the highest below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _GstCaps GstCaps;

namespace platform {
struct VideoCaptureRequest;
}

namespace platform::gst {

// One format the camera can deliver, fixed to a size and a rate.
struct CameraMode {
  std::string media;  // "video/x-raw" or "image/jpeg"
  int width = 0;
  int height = 0;
  int rateNum = 0;
  int rateDen = 1;
};

// `offered`: normalized caps (one fixed list entry per structure, ranges allowed).
std::optional<CameraMode> PickCameraMode(GstCaps* offered, const VideoCaptureRequest& request);

// The same for caps written as text ("video/x-raw,width=640,..."): nullopt for text that
// is no caps.
std::optional<CameraMode> PickCameraMode(std::string_view offered,
                                         const VideoCaptureRequest& request);

}  // namespace platform::gst
