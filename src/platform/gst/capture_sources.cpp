#include "platform/gst/capture_sources.h"

#include <array>
#include <string_view>

namespace platform::gst {
namespace {

// Element factories whose "device" property selects one device.
constexpr std::array<std::string_view, 1> kCameraElements = {"v4l2src"};
constexpr std::array<std::string_view, 2> kMicrophoneElements = {"pulsesrc", "alsasrc"};
constexpr std::array<std::string_view, 2> kSpeakerElements = {"pulsesink", "alsasink"};

bool Allowed(std::string_view factory, DeviceCategory category) {
  auto in = [&](const auto& list) {
    for (std::string_view name : list)
      if (name == factory)
        return true;
    return false;
  };
  switch (category) {
    case DeviceCategory::kCamera:
      return in(kCameraElements);
    case DeviceCategory::kMicrophone:
      return in(kMicrophoneElements);
    case DeviceCategory::kSpeaker:
      return in(kSpeakerElements);
  }
  return false;
}

// The test camera: a moving pattern that offers two sizes at 30 pictures/s, like a
// small webcam.
ElementPtr MakeTestCamera() {
  ElementPtr bin(GST_ELEMENT(gst_object_ref_sink(gst_bin_new("test-camera"))));
  GstElement* pattern = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* offered = gst_element_factory_make("capsfilter", nullptr);
  if (!pattern || !offered) {
    if (pattern)
      gst_object_unref(gst_object_ref_sink(pattern));
    if (offered)
      gst_object_unref(gst_object_ref_sink(offered));
    return nullptr;
  }
  g_object_set(pattern, "is-live", TRUE, "pattern", 0 /* SMPTE bars */, "horizontal-speed", 4,
               nullptr);
  CapsPtr caps(
      gst_caps_from_string("video/x-raw,width=640,height=360,framerate=30/1;"
                           "video/x-raw,width=1280,height=720,framerate=30/1"));
  g_object_set(offered, "caps", caps.get(), nullptr);
  gst_bin_add_many(GST_BIN(bin.get()), pattern, offered, nullptr);
  if (!gst_element_link(pattern, offered))
    return nullptr;
  PadPtr inner(gst_element_get_static_pad(offered, "src"));
  gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", inner.get()));
  return bin;
}

ElementPtr MakeTestMicrophone() {
  ElementPtr tone = MakeElement("audiotestsrc");
  if (tone)
    g_object_set(tone.get(), "is-live", TRUE, "freq", 440.0, "volume", 0.2, nullptr);
  return tone;
}

}  // namespace

std::string DeviceIdOf(GstDevice* device, DeviceCategory category) {
  if (category == DeviceCategory::kMicrophone) {
    // The monitor of an output is not a microphone.
    StructurePtr properties(gst_device_get_properties(device));
    const gchar* deviceClass =
        properties ? gst_structure_get_string(properties.get(), "device.class") : nullptr;
    if (deviceClass && std::string_view(deviceClass) == "monitor")
      return {};
  }
  GstElement* raw = gst_device_create_element(device, nullptr);
  if (!raw)
    return {};
  ElementPtr element(GST_ELEMENT(gst_object_ref_sink(raw)));
  GstElementFactory* factory = gst_element_get_factory(element.get());
  if (!factory)
    return {};
  std::string factoryName = GST_OBJECT_NAME(factory);
  if (!Allowed(factoryName, category))
    return {};
  std::string path = StringProperty(element.get(), "device");
  if (path.empty())
    return {};
  return factoryName + ":" + path;
}

ElementPtr MakeCaptureSource(const std::string& id, DeviceCategory category) {
  if (!EnsureInitialized())
    return nullptr;
  if (category == DeviceCategory::kCamera && id == kFakeCameraId)
    return FakeDevicesEnabled() ? MakeTestCamera() : nullptr;
  if (category == DeviceCategory::kMicrophone && id == kFakeMicrophoneId)
    return FakeDevicesEnabled() ? MakeTestMicrophone() : nullptr;
  std::size_t colon = id.find(':');
  if (colon == std::string::npos || colon + 1 == id.size())
    return nullptr;
  std::string factory = id.substr(0, colon);
  if (!Allowed(factory, category))
    return nullptr;
  ElementPtr element = MakeElement(factory.c_str());
  if (element)
    g_object_set(element.get(), "device", id.c_str() + colon + 1, nullptr);
  return element;
}

}  // namespace platform::gst
