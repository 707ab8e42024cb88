// How a device id becomes a GStreamer source element and back: ids are
// "<element>:<device>" for the few capture and playback elements this program uses,
// plus the two test devices. Only this folder uses it. Any thread.
#pragma once

#include <string>

#include "platform/gst/capture_devices.h"
#include "platform/gst/gst_runtime.h"

namespace platform::gst {

// The id of a device found by the device monitor, empty when the device is not one
// this program can open again by id.
std::string DeviceIdOf(GstDevice* device, DeviceCategory category);

// A new source element (camera or microphone) for `id`, or null when the id does not
// name a device kind this program knows. The id never reaches a pipeline description:
// it only selects an element factory from a fixed list and sets its "device" property.
ElementPtr MakeCaptureSource(const std::string& id, DeviceCategory category);

}  // namespace platform::gst
