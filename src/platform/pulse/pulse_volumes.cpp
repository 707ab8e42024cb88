/*
 * Makes libpulse's asynchronous requests look like plain calls that return a result. A request is
 * issued with the loop lock held; the caller then sleeps in a wait that releases the lock, while a
 * callback on the loop's thread fills a structure on the caller's stack and signals. The
 * constructor waits for the connection in the same way, and the public methods choose a source or
 * the default sink and leave the rest to ReadVolume and WriteVolume.
 */
#include "platform/pulse/pulse_volumes.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace platform {
namespace {

// The server resolves this special name itself, so each call reaches whichever output is the
// default at that moment.
constexpr char kDefaultSink[] = "@DEFAULT_SINK@";
constexpr char kDevicePrefix[] = "pulsesrc:";

struct VolumeQuery {
  pa_threaded_mainloop* loop = nullptr;
  bool found = false;
  pa_cvolume volume{};
};

// Wakes the constructor as the connection advances, and also a caller in Await when the connection
// fails: no answer would come then to end its sleep.
void OnContextState(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// For a known name this runs once with the details and once more with eol set and no details. For
// an unknown name only the closing call comes, with a negative eol, so found stays false.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<VolumeQuery*>(userdata);
  if (eol == 0 && info) {
    query->found = true;
    query->volume = info->volume;
  }
  pa_threaded_mainloop_signal(query->loop, 0);
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<VolumeQuery*>(userdata);
  if (eol == 0 && info) {
    query->found = true;
    query->volume = info->volume;
  }
  pa_threaded_mainloop_signal(query->loop, 0);
}

struct Outcome {
  pa_threaded_mainloop* loop = nullptr;
  bool success = false;
};

void OnSuccess(pa_context*, int success, void* userdata) {
  auto* outcome = static_cast<Outcome*>(userdata);
  outcome->success = success != 0;
  pa_threaded_mainloop_signal(outcome->loop, 0);
}

// Waits (loop locked) until `op` has ended or the connection has failed.
void Await(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op) {
  // libpulse returns null when it could not issue the request; the caller's result then keeps its
  // initial "not found" or "no success".
  if (!op)
    return;
  // A wake-up does not mean the operation is over, as the details callback signals before the
  // closing call. Both states are therefore checked again after every wait.
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    pa_threaded_mainloop_wait(loop);
  }
  pa_operation_unref(op);
}

}  // namespace

PulseVolumes::PulseVolumes() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_)
    return;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Veltrano device test");
  if (!context_)
    return;
  pa_context_set_state_callback(context_, OnContextState, loop_);
  // NOAUTOSPAWN keeps libpulse from starting a server when none is running; the connection then
  // fails instead.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return;
  // The lock is taken before the loop's thread starts, so no state change can be signalled between
  // reading the state and waiting for the next one.
  pa_threaded_mainloop_lock(loop_);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_unlock(loop_);
    return;
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      connected_ = true;
      break;
    }
    if (!PA_CONTEXT_IS_GOOD(state))
      break;
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
}

PulseVolumes::~PulseVolumes() {
  // Stopping ends the loop's thread, and must be done without holding the lock. After it no
  // callback runs concurrently, so the context can be taken down without locking, before the loop
  // it depends on is freed.
  if (loop_)
    pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_)
    pa_threaded_mainloop_free(loop_);
}

bool PulseVolumes::Connected() const {
  return connected_;
}

// "pulsesrc:mic" gives "mic". The bare prefix and ids of another kind give an empty name, which
// ReadVolume and WriteVolume turn down without asking the server.
std::string PulseVolumes::SourceNameOfDevice(const std::string& deviceId) {
  std::string_view prefix(kDevicePrefix);
  if (deviceId.size() <= prefix.size() || deviceId.compare(0, prefix.size(), prefix) != 0)
    return {};
  return deviceId.substr(prefix.size());
}

int PulseVolumes::ReadVolume(bool source, const std::string& name) {
  if (!connected_ || name.empty())
    return -1;
  VolumeQuery query;
  query.loop = loop_;
  pa_threaded_mainloop_lock(loop_);
  pa_operation* op =
      source ? pa_context_get_source_info_by_name(context_, name.c_str(), OnSourceInfo, &query)
             : pa_context_get_sink_info_by_name(context_, name.c_str(), OnSinkInfo, &query);
  Await(loop_, context_, op);
  pa_threaded_mainloop_unlock(loop_);
  if (!query.found || !pa_cvolume_valid(&query.volume))
    return -1;
  // Percent of the normal volume, to the nearest whole (volumes are stored in 1/65536
  // steps, so a truncated 70 % would read back as 69); beyond normal counts as full.
  unsigned long long percent =
      (static_cast<unsigned long long>(pa_cvolume_avg(&query.volume)) * 100 + PA_VOLUME_NORM / 2) /
      PA_VOLUME_NORM;
  // A stored 45875 gives (4587500 + 32768) / 65536 = 70, where plain division would give 69. A
  // volume of 98304 comes to 150 and is returned as 100.
  return static_cast<int>(std::min<unsigned long long>(percent, 100));
}

bool PulseVolumes::WriteVolume(bool source, const std::string& name, int percent) {
  if (!connected_ || name.empty())
    return false;
  // Keep the device's channel count: ask for it first.
  VolumeQuery query;
  query.loop = loop_;
  Outcome outcome;
  outcome.loop = loop_;
  pa_threaded_mainloop_lock(loop_);
  pa_operation* op =
      source ? pa_context_get_source_info_by_name(context_, name.c_str(), OnSourceInfo, &query)
             : pa_context_get_sink_info_by_name(context_, name.c_str(), OnSinkInfo, &query);
  Await(loop_, context_, op);
  if (query.found && query.volume.channels > 0) {
    // Adding 50 before dividing by 100 rounds to the nearest step: 70 percent becomes (4587520 +
    // 50) / 100 = 45875, which ReadVolume turns back into 70. Values outside 0 to 100 are clamped
    // first.
    pa_volume_t value = static_cast<pa_volume_t>(
        (static_cast<unsigned long long>(std::clamp(percent, 0, 100)) * PA_VOLUME_NORM + 50) / 100);
    pa_cvolume volume;
    // Every channel gets the same value; only the number of channels is taken from the device.
    pa_cvolume_set(&volume, query.volume.channels, value);
    op = source ? pa_context_set_source_volume_by_name(context_, name.c_str(), &volume, OnSuccess,
                                                       &outcome)
                : pa_context_set_sink_volume_by_name(context_, name.c_str(), &volume, OnSuccess,
                                                     &outcome);
    Await(loop_, context_, op);
  }
  pa_threaded_mainloop_unlock(loop_);
  // Stays false unless the server confirmed the change, so an unknown device or a connection lost
  // on the way also ends here as false.
  return outcome.success;
}

int PulseVolumes::SourceVolume(const std::string& sourceName) {
  return ReadVolume(true, sourceName);
}

bool PulseVolumes::SetSourceVolume(const std::string& sourceName, int percent) {
  return WriteVolume(true, sourceName, percent);
}

int PulseVolumes::DefaultSinkVolume() {
  return ReadVolume(false, kDefaultSink);
}

bool PulseVolumes::SetDefaultSinkVolume(int percent) {
  return WriteVolume(false, kDefaultSink, percent);
}

}  // namespace platform
