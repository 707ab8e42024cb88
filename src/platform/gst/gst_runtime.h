// GStreamer start-up and the owning handles of its objects, for this folder's sources
// only (nothing above the platform layer includes GStreamer). Any thread.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

namespace platform::gst {

// gst_init once per process; false when GStreamer cannot start.
bool EnsureInitialized();

struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
struct CapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct StructureFree {
  void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;
using DevicePtr = std::unique_ptr<GstDevice, ObjectUnref>;
using MonitorPtr = std::unique_ptr<GstDeviceMonitor, ObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// A new element of `factory`, floating reference sunk, so the handle owns it.
ElementPtr MakeElement(const char* factory, const char* name = nullptr);

// The string value of a property of `object`, empty when it has none.
std::string StringProperty(gpointer object, const char* property);

}  // namespace platform::gst
