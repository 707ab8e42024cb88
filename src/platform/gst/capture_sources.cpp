#include "platform/gst/capture_sources.h"

#include <array>
#include <cstdlib>
#include <optional>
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

// How long the test cameras hold back their pictures (VELTRANO_FAKE_CAMERA_DELAY_MS):
// nullopt for not at all, -1 for for ever.
std::optional<long long> FakeCameraDelayMs() {
  const char* value = std::getenv("VELTRANO_FAKE_CAMERA_DELAY_MS");
  if (!value || !*value)
    return std::nullopt;
  if (std::string_view(value) == "never")
    return -1;
  char* end = nullptr;
  long long ms = std::strtoll(value, &end, 10);
  if (*end != '\0' || ms < 0)
    return std::nullopt;
  return ms;
}

// Drops every picture until `delayUs` after the first one was taken (for ever when
// negative). Runs on the source's streaming thread only.
struct HoldBack {
  gint64 delayUs = 0;
  gint64 firstSeen = -1;
};

GstPadProbeReturn HoldBackProbe(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* hold = static_cast<HoldBack*>(data);
  if (hold->delayUs < 0)
    return GST_PAD_PROBE_DROP;
  gint64 now = g_get_monotonic_time();
  if (hold->firstSeen < 0)
    hold->firstSeen = now;
  return now - hold->firstSeen < hold->delayUs ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// A test camera: a moving pattern in two sizes, like a small webcam: the smaller at the
// usual webcam rates (30 down to 5 pictures/s), the larger at 30 only.
ElementPtr MakeTestCamera(int pattern, int speed) {
  ElementPtr bin(GST_ELEMENT(gst_object_ref_sink(gst_bin_new("test-camera"))));
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* offered = gst_element_factory_make("capsfilter", nullptr);
  if (!source || !offered) {
    if (source)
      gst_object_unref(gst_object_ref_sink(source));
    if (offered)
      gst_object_unref(gst_object_ref_sink(offered));
    return nullptr;
  }
  g_object_set(source, "is-live", TRUE, "pattern", pattern, nullptr);
  if (speed)
    g_object_set(source, "horizontal-speed", speed, nullptr);
  // A camera that stops delivering after so many pictures, for tests of that fault.
  if (const char* frames = std::getenv("VELTRANO_FAKE_CAMERA_FRAMES"); frames && *frames)
    g_object_set(source, "num-buffers", std::atoi(frames), nullptr);
  CapsPtr caps(
      gst_caps_from_string("video/x-raw,width=640,height=360,"
                           "framerate={ 30/1, 25/1, 20/1, 15/1, 10/1, 5/1 };"
                           "video/x-raw,width=1280,height=720,framerate=30/1"));
  g_object_set(offered, "caps", caps.get(), nullptr);
  gst_bin_add_many(GST_BIN(bin.get()), source, offered, nullptr);
  if (!gst_element_link(source, offered))
    return nullptr;
  PadPtr inner(gst_element_get_static_pad(offered, "src"));
  if (std::optional<long long> delay = FakeCameraDelayMs()) {
    auto* hold = new HoldBack;
    hold->delayUs = *delay < 0 ? -1 : *delay * 1000;
    gst_pad_add_probe(inner.get(), GST_PAD_PROBE_TYPE_BUFFER, HoldBackProbe, hold,
                      [](gpointer data) { delete static_cast<HoldBack*>(data); });
  }
  gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", inner.get()));
  return bin;
}

ElementPtr MakeTestMicrophone(double frequency) {
  ElementPtr tone = MakeElement("audiotestsrc");
  if (tone)
    g_object_set(tone.get(), "is-live", TRUE, "freq", frequency, "volume", 0.2, nullptr);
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
  // The test devices: colour bars and a ball (videotestsrc patterns 0 and 18), tones of
  // 440 and 1000 Hz.
  int fakes = FakeDeviceCount();
  if (category == DeviceCategory::kCamera && id == kFakeCameraId)
    return fakes >= 1 ? MakeTestCamera(0, 4) : nullptr;
  if (category == DeviceCategory::kCamera && id == kFakeCamera2Id)
    return fakes >= 2 ? MakeTestCamera(18, 0) : nullptr;
  if (category == DeviceCategory::kMicrophone && id == kFakeMicrophoneId)
    return fakes >= 1 ? MakeTestMicrophone(440.0) : nullptr;
  if (category == DeviceCategory::kMicrophone && id == kFakeMicrophone2Id)
    return fakes >= 2 ? MakeTestMicrophone(1000.0) : nullptr;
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
