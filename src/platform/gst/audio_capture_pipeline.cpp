/*
 * Turns whatever a microphone delivers into S16LE interleaved PCM through one linear GStreamer
 * chain and hands it on in equal blocks. Open() builds the chain and gives it to a PipelineRunner;
 * Start() and Stop() only drive that runner. Samples pass from the runner's callback through the
 * PcmBlocker in Impl to the caller's block handler, on the streaming thread. Start() resets that
 * same PcmBlocker without a lock, so it must be called only while stopped.
 */
#include "platform/gst/audio_capture_pipeline.h"

#include <gst/app/gstappsink.h>

#include <mutex>

#include "platform/gst/capture_sources.h"
#include "platform/gst/pcm_blocker.h"
#include "platform/gst/pipeline_runner.h"

namespace platform {

struct AudioCapturePipeline::Impl {
  std::size_t blockSize = 0;
  // Touched by the streaming thread while capturing, reset by Start().
  PcmBlocker blocker{1};
  // Declared after the blocker because its sample callback uses the blocker through a raw Impl
  // pointer: the runner has to go first.
  std::unique_ptr<gst::PipelineRunner> runner;
};

AudioCapturePipeline::AudioCapturePipeline(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioCapturePipeline::~AudioCapturePipeline() {
  if (impl_)
    impl_->runner.reset();
}

std::unique_ptr<AudioCapturePipeline> AudioCapturePipeline::Open(const AudioCaptureRequest& request,
                                                                 BlockHandler onBlock,
                                                                 EndHandler onEnd) {
  if (request.sampleRate <= 0 || request.channels <= 0)
    return nullptr;
  gst::ElementPtr source = gst::MakeCaptureSource(request.deviceId, DeviceCategory::kMicrophone);
  if (!source)
    return nullptr;
  // Ask the device for pieces of about one block, so blocks leave at an even pace.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "latency-time")) {
    // At 32000 Hz this is 1024 * 1000000 / 32000 = 32000 microseconds. The variable must stay
    // gint64, since g_object_set reads the argument with the property's own width.
    gint64 blockMicros = static_cast<gint64>(kFramesPerBlock) * 1000000 / request.sampleRate;
    g_object_set(source.get(), "latency-time", blockMicros, nullptr);
  }
  gst::ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("microphone"))));
  gst::ElementPtr convert = gst::MakeElement("audioconvert");
  gst::ElementPtr resample = gst::MakeElement("audioresample");
  gst::ElementPtr pcm = gst::MakeElement("capsfilter");
  gst::ElementPtr sink = gst::MakeElement("appsink");
  if (!convert || !resample || !pcm || !sink)
    return nullptr;
  gst::CapsPtr caps(gst_caps_new_simple(
      "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
      "rate", G_TYPE_INT, request.sampleRate, "channels", G_TYPE_INT, request.channels, nullptr));
  g_object_set(pcm.get(), "caps", caps.get(), nullptr);
  // With sync off, samples are handed over on arrival instead of waiting for the clock; signals
  // are not needed because the runner installs callbacks.
  g_object_set(sink.get(), "sync", FALSE, "emit-signals", FALSE, nullptr);
  GstElement* chain[] = {source.get(), convert.get(), resample.get(), pcm.get(), sink.get()};
  GstElement* previous = nullptr;
  for (GstElement* element : chain) {
    // The elements are sunk already, so the bin takes a reference of its own; ours go
    // at the end of this function and the pipeline alone keeps them.
    gst_bin_add(GST_BIN(pipeline.get()), element);
    if (previous && !gst_element_link(previous, element))
      return nullptr;
    previous = element;
  }

  auto impl = std::make_unique<Impl>();
  impl->blockSize = static_cast<std::size_t>(kFramesPerBlock) * 2 * request.channels;
  impl->blocker = PcmBlocker(impl->blockSize);
  // Stays valid when the unique_ptr is moved below, since the Impl itself does not move.
  Impl* state = impl.get();
  auto handleSample = [state, onBlock = std::move(onBlock)](GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
      return;
    // Blocks may point straight into the mapped buffer, so the handler must copy whatever it needs
    // after it returns.
    state->blocker.Push(map.data, map.size, onBlock);
    gst_buffer_unmap(buffer, &map);
  };
  impl->runner = std::make_unique<gst::PipelineRunner>(std::move(pipeline), sink.get(),
                                                       std::move(handleSample), std::move(onEnd));
  return std::unique_ptr<AudioCapturePipeline>(new AudioCapturePipeline(std::move(impl)));
}

std::size_t AudioCapturePipeline::blockSize() const {
  return impl_->blockSize;
}

// Bytes left over from an earlier run would otherwise be joined to the start of the new recording.
bool AudioCapturePipeline::Start() {
  impl_->blocker.Reset();  // no streaming thread runs while stopped
  return impl_->runner->Start();
}

void AudioCapturePipeline::Stop() {
  impl_->runner->Stop();
}

bool AudioCapturePipeline::IsCapturing() const {
  return impl_->runner->IsCapturing();
}

}  // namespace platform
