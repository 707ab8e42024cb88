/*
 * Configures and wires the caller's stages into one publishing chain, then switches and runs them.
 * InitPublishingChain must come first: it sets up each stage and connects the observers, but
 * leaves the desktop paused and unattached. EnterDesktopMode attaches it to the compositor and
 * LeaveDesktopMode detaches it, while StartPublishing and StopPublishing run the sending stages.
 */
#include "media/media_chain.h"

#include <algorithm>

MediaRect CameraBoxFor(const MediaRect& canvas) {
  const int scale = std::max(canvas.width() / 160, canvas.height() / 90);
  // A canvas under 160 wide and under 90 high, such as 100 × 80, gives scale 0, which the
  // divisions below cannot take.
  if (scale <= 0)
    return MediaRect{};
  return MediaRect{0, 0, canvas.width() / scale, canvas.height() / scale};
}

void InitPublishingChain(const PublishingChain& chain,
                         const VideoSettings& video,
                         const AudioSettings& audio,
                         IRtmpFilterEvent* failureHandler,
                         const LogHook& logger) {
  if (failureHandler)
    chain.rtmp->AddHandler("AVDataDrive", failureHandler);
  chain.rtmp->SetLogger(logger);
  chain.rtmp->Init("", video, audio);
  // Captures the bare stage pointer, so the H.264 stage must outlive any request; the RTMP stage
  // may call this from its sending thread while reconnecting.
  chain.rtmp->SetKeyFrameRequest([x264 = chain.x264] { x264->RequestKeyFrame(); });
  chain.x264->SetLogger(logger);
  chain.x264->SetParams(static_cast<int>(video.preferredWidth),
                        static_cast<int>(video.preferredHeight), static_cast<int>(video.bitRate),
                        static_cast<int>(video.frameRate));
  chain.desktop->SetRect(DesktopRect());
  chain.desktop->Start();
  chain.desktop->Pause(true);
  chain.combine->SetLayout(kStreamCanvas, CameraBoxFor(kStreamCanvas));
  if (chain.aac)
    chain.aac->AddObserver("rtmp", chain.rtmp);
  chain.x264->AddObserver("rtmp", chain.rtmp);
  chain.combine->AddObserver("x264", chain.x264);
  if (chain.camera)
    chain.camera->AddObserver("cam", chain.combine);
}

void EnterDesktopMode(const PublishingChain& chain) {
  chain.combine->SetMode(SourceCombine::kDesktop);
  chain.combine->RemoveObserver("preview");
  chain.desktop->AddObserver("other", chain.combine);
  chain.desktop->Pause(false);
  if (chain.cameraControl)
    chain.cameraControl->Pause(false);
}

void LeaveDesktopMode(const PublishingChain& chain, bool desktopPreviewShown) {
  chain.desktop->RemoveObserver("other");
  if (!desktopPreviewShown)
    chain.desktop->Pause(true);
}

void StartPublishing(const PublishingChain& chain) {
  if (chain.microphone)
    chain.microphone->Start();
  chain.rtmp->Start();
  chain.x264->Start();
}

void StopPublishing(const PublishingChain& chain) {
  chain.x264->Stop();
  chain.rtmp->Stop();
}
