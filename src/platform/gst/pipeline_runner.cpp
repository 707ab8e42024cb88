#include "platform/gst/pipeline_runner.h"

#include "platform/debug_log.h"

namespace platform::gst {

PipelineRunner::PipelineRunner(ElementPtr pipeline,
                               GstElement* appsink,
                               SampleHandler onSample,
                               EndHandler onEnd)
    : pipeline_(std::move(pipeline)),
      appsink_(appsink),
      onSample_(std::move(onSample)),
      onEnd_(std::move(onEnd)) {
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &PipelineRunner::OnNewSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink_), &callbacks, this, nullptr);
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), &PipelineRunner::OnBusMessage, this, nullptr);
}

PipelineRunner::~PipelineRunner() {
  Stop();
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

bool PipelineRunner::Start() {
  ended_ = false;
  GstStateChangeReturn result = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  if (result == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return false;
  }
  // The device may end on a streaming thread meanwhile: set the flag first and look at
  // the end afterwards, so an end that comes between the two cannot be overwritten.
  capturing_ = true;
  if (ended_.load())
    capturing_ = false;
  return capturing_.load();
}

void PipelineRunner::Stop() {
  // Going to NULL deactivates the pads, which waits for the streaming threads to leave
  // the appsink callback.
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  capturing_ = false;
}

GstFlowReturn PipelineRunner::OnNewSample(GstAppSink* sink, gpointer self) {
  auto* runner = static_cast<PipelineRunner*>(self);
  SamplePtr sample(gst_app_sink_pull_sample(sink));
  if (sample && !runner->ended_.load())
    runner->onSample_(sample.get());
  return GST_FLOW_OK;
}

GstBusSyncReply PipelineRunner::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  auto* runner = static_cast<PipelineRunner*>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      platform::DebugLog("platform/gst", "capture ended: %s", error ? error->message : "error");
      if (error)
        g_error_free(error);
      runner->EndDelivery();
      break;
    }
    case GST_MESSAGE_EOS:
      runner->EndDelivery();
      break;
    default:
      break;
  }
  // Nobody runs a main loop for this bus: drop every message here. A dropped message
  // is the handler's to release; each one holds its source element, so one left
  // behind keeps the whole pipeline (and the device it opened) alive.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void PipelineRunner::EndDelivery() {
  if (ended_.exchange(true))
    return;
  capturing_ = false;
  if (onEnd_)
    onEnd_();
}

}  // namespace platform::gst
