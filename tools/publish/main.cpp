// veltrano-publish: publishes the desktop through the room's own chain (desktop source,
// compositor, H.264 stage, RTMP stage, wired by the shared wiring) for a given time,
// then prints what went out. Ctrl+C (SIGINT) or SIGTERM ends the stream early, the same
// way as when its time is up. A lost connection is tried again for --reconnect seconds
// (default 20, as the room), each outage printed on standard error as it begins and
// ends. Exit 0 when the stream went out, 2 when publishing failed (the RTMP stage
// reported a failed send, which includes a failed connection and one dropped because
// the path or the server stopped taking data, once the reconnect window has passed), 1
// for a usage or set-up error, 3 when the desktop could not be captured (in a Wayland
// session: the portal is missing, the choice of a screen was cancelled, or the screen
// cast ended).
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "base/user_timer.h"
#include "capture_stages.h"
#include "media/capture/desktop_capture.h"
#include "media/media_chain.h"
#include "platform/x11/screen_capture.h"
#include "publish_options.h"
#include "stage_times.h"

namespace {

// "rtmp://host:port" of an address: the rest (application, stream name, a key) stays
// out of messages.
std::string ServerPart(const std::string& url) {
  std::size_t hostStart = url.find("://");
  hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
  std::size_t pathStart = url.find('/', hostStart);
  return url.substr(0, pathStart);
}

// Wakes main when publishing failed or the user asked it to stop. A semaphore: posting
// one is safe from a signal handler and from any thread.
sem_t g_wake;

void OnStopSignal(int) {
  sem_post(&g_wake);
}

// Runs on the RTMP stage's sending thread: remembers the failure and wakes main; says
// when the stream stops getting through and when it is back.
class FailureWatch : public DefaultRtmpFilterEvent {
 public:
  explicit FailureWatch(int reconnectSeconds) : reconnectSeconds_(reconnectSeconds) {}
  void OnRtmpSendFailed(RtmpFilter*) override {
    failed_ = true;
    sem_post(&g_wake);
  }
  void OnRtmpOutageBegan(RtmpFilter* filter) override {
    std::fprintf(stderr,
                 "veltrano-publish: the stream stopped getting through (%s); reconnecting for "
                 "up to %d s\n",
                 filter->stats().outage.c_str(), reconnectSeconds_);
  }
  void OnRtmpOutageEnded(RtmpFilter*, std::uint32_t milliseconds) override {
    std::fprintf(stderr, "veltrano-publish: the stream is back after %.1f s\n",
                 milliseconds / 1000.0);
  }
  bool failed() const { return failed_; }

 private:
  const int reconnectSeconds_;
  std::atomic<bool> failed_ = false;
};

// Runs on the desktop source's capture thread: remembers why and wakes main.
class CaptureWatch : public IDesktopSourceEvent {
 public:
  void OnDesktopCaptureFailed(DesktopSource*, const std::string& reason) override {
    {
      std::lock_guard guard(lock_);
      reason_ = reason;
    }
    failed_ = true;
    sem_post(&g_wake);
  }
  bool failed() const { return failed_; }
  std::string reason() const {
    std::lock_guard guard(lock_);
    return reason_;
  }

 private:
  std::atomic<bool> failed_ = false;
  mutable std::mutex lock_;
  std::string reason_;
};

// Until publishing failed, a stop signal came or `seconds` passed.
void WaitForEnd(int seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  while (sem_clockwait(&g_wake, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  // librtmp writes to its socket without MSG_NOSIGNAL: a server that goes away must give
  // a failed send, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  sem_init(&g_wake, 0, 0);

  std::string error;
  std::optional<PublishOptions> options = ParsePublishOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "veltrano-publish: %s\n%s", error.c_str(), kPublishUsage);
    return 1;
  }
  if (options->listDevices) {
    PrintDevices();
    return 0;
  }
  if (ChosenDesktopCapture() == DesktopCaptureKind::kX11 && !platform::QueryDesktopArea()) {
    std::fprintf(stderr, "veltrano-publish: no X display to capture (is DISPLAY set?)\n");
    return 1;
  }

  LogHook logger;
  if (options->verbose)
    logger = [](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); };

  FailureWatch failures(options->reconnectSeconds);
  CaptureWatch captureFailures;
  DesktopSource desktop;
  desktop.AddHandler("publish", &captureFailures);
  SourceCombine combine;
  X264EncoderFilter x264;
  RtmpFilter rtmp;
  PublishingChain chain;
  chain.desktop = &desktop;
  chain.combine = &combine;
  chain.x264 = &x264;
  chain.rtmp = &rtmp;

  VideoSettings video;
  AudioSettings audio;
  CaptureStages capture;
  if (!capture.Open(*options, video, audio, error)) {
    std::fprintf(stderr, "veltrano-publish: %s\n", error.c_str());
    return 1;
  }
  capture.Attach(chain);

  InitPublishingChain(chain, video, audio, &failures, logger);
  // With --timings, one more observer after the compositor and after the H.264 stage.
  // Made only then: the first reading of the media clock starts it.
  std::unique_ptr<StageTimes> composed, encoded;
  if (!options->timings.empty()) {
    composed = std::make_unique<StageTimes>();
    encoded = std::make_unique<StageTimes>();
    combine.AddObserver("timing", composed.get());
    x264.AddObserver("timing", encoded.get());
  }
  combine.SetCorner(options->corner);
  rtmp.SetUrl(options->url);
  RtmpFilter::ReconnectPolicy reconnect;
  reconnect.window = std::chrono::seconds(options->reconnectSeconds);
  rtmp.SetReconnectPolicy(reconnect);
  if (options->mode == "camera")
    capture.EnterCameraMode(combine);
  else
    EnterDesktopMode(chain);
  StartPublishing(chain);

  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  WaitForEnd(options->seconds);
  const bool failed = failures.failed();

  capture.Stop();
  LeaveDesktopMode(chain, false);
  StopPublishing(chain);
  desktop.Stop();
  UserTimer::Instance().Stop();

  RtmpFilter::Stats sent = rtmp.stats();
  std::printf("pictures captured: %u\n", desktop.PicturesCaptured());
  std::printf("pictures repeated: %u\n", desktop.PicturesRepeated());
  std::printf("frames encoded: %u\n", x264.FramesEncoded());
  std::printf("frames sent: %u\n", sent.framesSent);
  std::printf("bytes sent: %llu\n", static_cast<unsigned long long>(sent.bytesSent));
  std::printf("key frames: %u\n", sent.keyFramesSent);
  std::printf("outages: %u (reconnected: %u, frames dropped: %u)\n", sent.outages, sent.reconnects,
              sent.framesDropped);
  std::printf(
      "mean send time: %.3f ms\n",
      sent.framesSent ? static_cast<double>(sent.sendMicros) / sent.framesSent / 1000.0 : 0.0);
  if (encoded) {
    if (!encoded->Write(options->timings))
      std::fprintf(stderr, "veltrano-publish: cannot write %s\n", options->timings.c_str());
    std::printf("capture to composed (grab, scale, compose): %s\n", composed->Summary().c_str());
    std::printf("capture to encoded (+ colour conversion, H.264): %s\n",
                encoded->Summary().c_str());
  }
  std::fflush(stdout);

  if (captureFailures.failed()) {
    std::fprintf(stderr, "veltrano-publish: the desktop could not be captured: %s\n",
                 captureFailures.reason().c_str());
    return 3;
  }
  if (failed || sent.failures > 0) {
    std::string why =
        sent.failure.empty() ? "could not connect or the connection was lost" : sent.failure;
    std::fprintf(stderr, "veltrano-publish: publishing to %s failed (OnRtmpSendFailed: %s)\n",
                 ServerPart(options->url).c_str(), why.c_str());
    return 2;
  }
  if (sent.framesSent == 0) {
    std::fprintf(stderr,
                 "veltrano-publish: nothing was published (no desktop pictures were captured)\n");
    return 1;
  }
  return 0;
}
