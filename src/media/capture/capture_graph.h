// CaptureGraph: the common part of the camera and microphone graphs. A capture pipeline
// hands each captured buffer to the graph on the platform's streaming thread; the
// graph queues it and delivers it to its observers from its own delivery thread.
// Besides Start/Stop/Pause it has the room window's on/off switch: switched off while
// running, the device stops but the stage still counts as running, so switching on
// again restarts the device without a Start().
//
// Threads: Start, Stop, Pause, SetEnabled and Init on one controlling (UI) thread;
// observers are called on the delivery thread. The graph is not an observer of other
// stages: its queue is fed only by its own capture pipeline.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "media/stage/queued_stage.h"
#include "media/stage/source_producer.h"

// Device lists for the room controller and the device test: id → friendly name,
// ordered by id (the ids are what the settings file keeps).
enum class DeviceCategory { kVideoInput, kAudioInput, kAudioRenderer };
using DeviceMap = std::map<std::string, std::string>;
// Clears `map` and fills it; returns the number of devices.
std::size_t EnumerateDevices(DeviceCategory category, DeviceMap& map);

class CaptureGraph : public QueuedStage, public SourceProducer {
 public:
  ~CaptureGraph() override;

  // Running already: nothing. Otherwise the delivery thread starts and, when enabled,
  // the device; the stage counts as running either way.
  void Start() override;
  // Stopped already: nothing. Otherwise the device and the delivery thread stop and
  // every queued buffer is dropped.
  void Stop() override;
  // A graph has no paused state: pausing a running graph stops it (the camera light
  // goes off); resuming a stopped one starts it.
  void Pause(bool pause) override;

  void SetEnabled(bool on);
  bool IsEnabled() const { return enabled_.load(); }
  // Whether the device is delivering right now.
  virtual bool IsCapturing() const = 0;

 protected:
  CaptureGraph(std::string threadName, DataType dataType);

  // Called from the capture pipeline's streaming thread with a new buffer (format
  // fields and timestamp already written): queued while the graph runs, else dropped.
  void QueueCaptured(DataBufferRef buffer);
  DataType dataType() const { return dataType_; }

  virtual bool StartDevice() = 0;
  virtual void StopDevice() = 0;

 private:
  using QueuedStage::OnNewSource;
  void ProcessBatch(std::vector<DataBufferRef>& batch) override;

  DataType dataType_;
  std::atomic<bool> enabled_{true};
};
