// The camera and microphone part of the stream check: the stages the room controller
// adds for them (camera graph, microphone graph, audio processing, AAC stage), chosen
// from the device lists by id, "first" or "none", and hooked into the shared chain.
// Main thread.
#pragma once

#include <string>

#include "media/audio/audio_edit_filter.h"
#include "media/capture/camera_graph.h"
#include "media/capture/microphone_graph.h"
#include "media/codec/aac_stage.h"
#include "media/media_chain.h"
#include "publish_options.h"

// One line per device: "camera", "microphone" or "speaker", a tab, the id, a tab, the
// friendly name.
void PrintDevices();

class CaptureStages {
 public:
  // Opens the chosen devices and fills in the settings records. False with the reason
  // in `error` when a device is not found or cannot be opened, or camera mode has no
  // camera.
  bool Open(const PublishOptions& options,
            VideoSettings& video,
            AudioSettings& audio,
            std::string& error);
  // Runs the audio stages (as the room does at its start) and hands the camera, the
  // microphone and the AAC stage to the chain before it is initialised.
  void Attach(PublishingChain& chain);
  // Camera mode: the camera alone, full frame.
  void EnterCameraMode(SourceCombine& combine);
  // The class has ended: microphone and camera first, then the audio stages.
  void Stop();

  bool hasCamera() const { return hasCamera_; }
  bool hasMicrophone() const { return hasMicrophone_; }

 private:
  CameraGraph camera_;
  MicrophoneGraph microphone_;
  AudioEditFilter audioEdit_;
  AacStage aac_;
  bool hasCamera_ = false;
  bool hasMicrophone_ = false;
};
