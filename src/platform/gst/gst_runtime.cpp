/*
 * Starts GStreamer and hides its reference and memory rules behind owning handles and plain
 * strings.
 */
#include "platform/gst/gst_runtime.h"

#include <mutex>

namespace platform::gst {

bool EnsureInitialized() {
  static std::once_flag once;
  static bool initialized = false;
  // Concurrent first callers wait here for the result; a failed start is remembered and not tried
  // again.
  std::call_once(once, [] { initialized = gst_init_check(nullptr, nullptr, nullptr); });
  return initialized;
}

ElementPtr MakeElement(const char* factory, const char* name) {
  GstElement* element = gst_element_factory_make(factory, name);
  if (element)
    gst_object_ref_sink(element);
  return ElementPtr(element);
}

std::string StringProperty(gpointer object, const char* property) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  // g_object_get below writes a gchar pointer, which is right only for a string property.
  if (!spec || spec->value_type != G_TYPE_STRING)
    return {};
  gchar* value = nullptr;
  g_object_get(object, property, &value, nullptr);
  GCharPtr owned(value);
  return value ? std::string(value) : std::string();
}

}  // namespace platform::gst
