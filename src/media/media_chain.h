// The wiring of the room's publishing chain, shared by the room controller and the
// stream check tool so that both build the same chain: desktop → compositor ("other")
// → H.264 ("x264") → RTMP ("rtmp"), with the AAC stage → RTMP and the camera →
// compositor ("cam") where present. The stages belong to the caller; these functions
// only configure, connect, start and stop them, in the room controller's order. UI
// thread.
#pragma once

#include "media/capture/desktop_source.h"
#include "media/codec/x264_encoder_filter.h"
#include "media/publish/rtmp_filter.h"
#include "media/stage/capture_settings.h"
#include "media/stage/media_log.h"
#include "media/video/source_combine.h"

struct PublishingChain {
  DesktopSource* desktop = nullptr;
  SourceCombine* combine = nullptr;
  X264EncoderFilter* x264 = nullptr;
  RtmpFilter* rtmp = nullptr;
  // Optional stages (null when absent).
  SourceProducer* aac = nullptr;          // AAC stage, wired to "rtmp"
  StageControl* microphone = nullptr;     // started first when a class begins
  SourceProducer* camera = nullptr;       // wired to the compositor as "cam"
  StageControl* cameraControl = nullptr;  // resumed in desktop mode
};

// The stream layout of the room: a 640 × 360 canvas, the camera in a 160 × 90 box.
inline constexpr MediaRect kStreamCanvas{0, 0, 640, 360};
MediaRect CameraBoxFor(const MediaRect& canvas);  // canvas / max(w/160, h/90)

// Initialisation (the room controller's Init, the video rows): the RTMP stage gets the
// failure handler (registered as "AVDataDrive", may be null), the logger, an empty
// address and the H.264 stage as where it asks for a key frame after reconnecting; the H.264 stage
// its parameters; the desktop source the desktop rectangle, started and paused; the compositor its
// layout; then the observers are connected: AAC → "rtmp", H.264 → "rtmp", compositor → "x264",
// camera → "cam".
void InitPublishingChain(const PublishingChain& chain,
                         const VideoSettings& video,
                         const AudioSettings& audio,
                         IRtmpFilterEvent* failureHandler,
                         const LogHook& logger);

// Desktop class mode entered: the compositor's mode, its "preview" removed (the room
// window shows a static preview instead), the desktop attached as "other" and resumed,
// the camera resumed.
void EnterDesktopMode(const PublishingChain& chain);
// Desktop class mode left: the desktop detached and paused unless its preview tab is
// still showing.
void LeaveDesktopMode(const PublishingChain& chain, bool desktopPreviewShown);

// The class has begun: microphone, RTMP stage, H.264 stage, in this order.
void StartPublishing(const PublishingChain& chain);
// The class has ended: H.264 stage, then RTMP stage (which closes the connection).
void StopPublishing(const PublishingChain& chain);
