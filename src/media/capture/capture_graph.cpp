/*
 * Switches the capture device and the delivery worker on and off together, and passes captured
 * buffers through the queue to the observers. The worker starts before the device and stops after
 * it, so buffers meet a running queue.
 */
#include "media/capture/capture_graph.h"

#include "platform/gst/capture_devices.h"

std::size_t EnumerateDevices(DeviceCategory category, DeviceMap& map) {
  platform::DeviceCategory platformCategory = platform::DeviceCategory::kSpeaker;
  if (category == DeviceCategory::kVideoInput)
    platformCategory = platform::DeviceCategory::kCamera;
  else if (category == DeviceCategory::kAudioInput)
    platformCategory = platform::DeviceCategory::kMicrophone;
  map = platform::EnumerateCaptureDevices(platformCategory);
  return map.size();
}

CaptureGraph::CaptureGraph(std::string threadName, DataType dataType)
    : QueuedStage(std::move(threadName)), dataType_(dataType) {}

// StopDevice() is pure virtual here, so a derived class must stop its device in its own
// destructor.
CaptureGraph::~CaptureGraph() {
  StopWorker();
}

void CaptureGraph::Start() {
  if (state() == kRunning)
    return;
  QueuedStage::Start();
  if (enabled_.load())
    StartDevice();
}

void CaptureGraph::Stop() {
  if (state() == kStopped)
    return;
  // The device first, so nothing is queued behind the worker's back.
  StopDevice();
  QueuedStage::Stop();
}

void CaptureGraph::Pause(bool pause) {
  State current = state();
  if (current == kRunning && pause)
    Stop();
  else if (current == kStopped && !pause)
    Start();
}

void CaptureGraph::SetEnabled(bool on) {
  if (enabled_.exchange(on) == on)
    return;
  if (state() != kRunning)
    return;
  if (on) {
    // Start() returns at once while the state is running, so the state is changed first.
    set_state(kStopped);
    Start();
  } else {
    Stop();
    // Restores the running state, so that a later SetEnabled(true) passes the check above and
    // restarts the device.
    set_state(kRunning);
  }
}

void CaptureGraph::QueueCaptured(DataBufferRef buffer) {
  QueuedStage::OnNewSource(std::string(), std::move(buffer));
}

void CaptureGraph::ProcessBatch(std::vector<DataBufferRef>& batch) {
  for (DataBufferRef& buffer : batch)
    Deliver(std::move(buffer));
}
