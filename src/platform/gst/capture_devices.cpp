/*
 * Builds the id-to-name map for one device category from GStreamer's device monitor, then adds the
 * test devices the environment asks for. The test entries are added even when GStreamer cannot
 * start, and speakers have none.
 */
#include "platform/gst/capture_devices.h"

#include <cstdlib>
#include <string_view>

#include "platform/gst/capture_sources.h"
#include "platform/gst/gst_runtime.h"

namespace platform {

int FakeDeviceCount() {
  const char* value = std::getenv("VELTRANO_FAKE_DEVICES");
  if (!value)
    return 0;
  std::string_view text(value);
  // Only the exact texts "1" and "2" count; anything else, such as "3" or an empty value, means no
  // test devices.
  return text == "1" ? 1 : text == "2" ? 2 : 0;
}

bool FakeDevicesEnabled() {
  return FakeDeviceCount() > 0;
}

DeviceMap EnumerateCaptureDevices(DeviceCategory category) {
  DeviceMap devices;
  if (gst::EnsureInitialized()) {
    const char* deviceClass = category == DeviceCategory::kCamera       ? "Video/Source"
                              : category == DeviceCategory::kMicrophone ? "Audio/Source"
                                                                        : "Audio/Sink";
    gst::MonitorPtr monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr);
    GList* found = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = found; item; item = item->next) {
      // Takes over the list's reference to the device, also on the early continue, so g_list_free
      // below has only the list nodes to free.
      gst::DevicePtr device(GST_DEVICE(item->data));
      std::string id = gst::DeviceIdOf(device.get(), category);
      if (id.empty())
        continue;
      gst::GCharPtr name(gst_device_get_display_name(device.get()));
      // emplace keeps the first entry if an id turns up twice.
      devices.emplace(id, name ? std::string(name.get()) : id);
    }
    g_list_free(found);
  }
  int fakes = FakeDeviceCount();
  if (fakes > 0) {
    if (category == DeviceCategory::kCamera)
      devices.emplace(kFakeCameraId, "Test Camera");
    else if (category == DeviceCategory::kMicrophone)
      devices.emplace(kFakeMicrophoneId, "Test Microphone");
  }
  if (fakes > 1) {
    if (category == DeviceCategory::kCamera)
      devices.emplace(kFakeCamera2Id, "Test Camera 2");
    else if (category == DeviceCategory::kMicrophone)
      devices.emplace(kFakeMicrophone2Id, "Test Microphone 2");
  }
  return devices;
}

}  // namespace platform
