// PipelineRunner: the running part shared by the camera and microphone pipelines: owns
// the pipeline, forwards each appsink sample to a callback on the streaming thread,
// and turns an error or end of stream on the bus (a device unplugged or gone) into
// one quiet end-of-delivery call. Start/Stop from one controlling thread; Stop()
// returns once the streaming threads have left the callbacks.
#pragma once

#include <atomic>
#include <functional>

#include <gst/app/gstappsink.h>

#include "platform/gst/gst_runtime.h"

namespace platform::gst {

class PipelineRunner {
 public:
  using SampleHandler = std::function<void(GstSample* sample)>;
  using EndHandler = std::function<void()>;

  // `appsink` is an element inside `pipeline` (borrowed).
  PipelineRunner(ElementPtr pipeline,
                 GstElement* appsink,
                 SampleHandler onSample,
                 EndHandler onEnd);
  ~PipelineRunner();
  PipelineRunner(const PipelineRunner&) = delete;
  PipelineRunner& operator=(const PipelineRunner&) = delete;

  bool Start();
  void Stop();
  bool IsCapturing() const { return capturing_.load(); }

 private:
  static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self);
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  void EndDelivery();

  ElementPtr pipeline_;
  GstElement* appsink_;
  SampleHandler onSample_;
  EndHandler onEnd_;
  std::atomic<bool> capturing_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace platform::gst
