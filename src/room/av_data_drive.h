// AVDataDrive: the room process's controller. It owns every stage of the media chain,
// builds and wires the chain, enters the room through the room client, reacts to the
// service's replies and to publishing failures, switches sources when the teacher
// changes the class mode, starts and ends the class, sends short log lines to the
// service, and ends the room process when the class is over or cannot go on.
//
// Threads: construct, Init and every operation on the user-interface thread (it needs
// that thread's MessageLoop); OnFinish arrives there. OnRtmpSendFailed and the outage
// events arrive on the publisher's sending thread and are handed to the user-interface
// thread at once, as is OnDesktopCaptureFailed from the desktop source's capture thread.
// Log may be called from any thread; it only queues a request.
//
// A lost connection to the RTMP server is tried again for [Publish] ReconnectSeconds of
// the settings file (default 20, 0: not at all) before the publishing box ends the
// class; meanwhile the room window shows the stream tip and each outage is logged.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "media/audio/audio_edit_filter.h"
#include "media/capture/camera_graph.h"
#include "media/capture/desktop_source.h"
#include "media/capture/microphone_graph.h"
#include "media/capture/ui_render_source.h"
#include "media/codec/aac_stage.h"
#include "media/codec/x264_encoder_filter.h"
#include "media/media_chain.h"
#include "media/publish/rtmp_filter.h"
#include "media/stage/capture_settings.h"
#include "media/video/dib_source_connect.h"
#include "media/video/source_combine.h"
#include "platform/message_window.h"
#include "room/process_control.h"
#include "room/room_control.h"
#include "room/room_window.h"
#include "service/request_runner.h"
#include "service/service_addresses.h"
#include "service/virtual_room.h"

class PptManager;
class UserManager;

// Class modes and preview tabs.
enum ClassMode : int {
  kClassModePresentation = 0,
  kClassModeCamera = 1,
  kClassModeDesktop = 2,
  kClassModeNone = 3,
};

class AVDataDrive : public IRoomControl,
                    public IRoomEvent,
                    public DefaultRtmpFilterEvent,
                    public IDesktopSourceEvent,
                    public DefaultRequestRunnerCallback {
 public:
  // What the controller works with; all borrowed, all outliving it.
  struct Services {
    VirtualRoom* room = nullptr;
    UserManager* user = nullptr;
    PptManager* presentations = nullptr;  // may be null
    ServiceAddresses addresses;           // the logger's address
  };

  // The room process's controller, on the process's clients.
  static AVDataDrive& Instance();

  AVDataDrive(Services services, ProcessControl process);
  ~AVDataDrive() override;
  AVDataDrive(const AVDataDrive&) = delete;
  AVDataDrive& operator=(const AVDataDrive&) = delete;

  // The room window and its message box (borrowed), set before Init.
  void SetRoomUi(IRoomWindow* window, IRoomMessageBox* messageBox);

  void Init();
  bool EnterRoom(const std::string& roomId, const std::string& courseId);
  void Log(const std::string& text);

  // IRoomControl.
  void BeginClass() override;
  void EndClass() override;
  void SetPreviewMode(int mode) override;
  void ChangeClassMode(int mode) override;
  void SetMicEnabled(bool on) override;
  void SetCameraEnabled(bool on) override;
  void SetCameraCorner(int corner) override;
  int GetClassMode() const override { return classMode_; }
  int GetPreviewMode() const override { return previewMode_; }
  void SetCameraTarget(DibAdapter* target) override { cameraView_.SetTarget(target); }
  void SetPreviewTarget(DibAdapter* target) override { previewView_.SetTarget(target); }
  void SetPresentationTarget(RenderAdapter* target) override {
    presentationSource_.SetRenderTarget(target);
  }
  void AddAudioObserver(const std::string& name, ISourceObserver* observer) override {
    microphone_.AddObserver(name, observer);
  }
  void RemoveAudioObserver(const std::string& name) override { microphone_.RemoveObserver(name); }

  // IRoomEvent.
  void OnFinish(VirtualRoom* room, int kind, int code, const std::string& message) override;
  // IRtmpFilterEvent, on the sending thread.
  void OnRtmpSendFailed(RtmpFilter* filter) override;
  // IDesktopSourceEvent, on the capture thread: the desktop cannot be captured (in a
  // Wayland session the teacher cancelled the portal's chooser, the portal is missing
  // or its screen cast ended). The room window says why in its message box; a class in
  // progress goes on publishing the last picture, and a class not yet begun does not
  // begin in desktop mode until the desktop was captured (choosing the desktop mode
  // again tries afresh).
  void OnDesktopCaptureFailed(DesktopSource* source, const std::string& reason) override;
  void OnRtmpOutageBegan(RtmpFilter* filter) override;
  void OnRtmpOutageEnded(RtmpFilter* filter, std::uint32_t milliseconds) override;

  // The stages, for the room window's views and for tests.
  DibSourceConnect& cameraView() { return cameraView_; }
  DibSourceConnect& previewView() { return previewView_; }
  UIRenderSource& presentationSource() { return presentationSource_; }
  DesktopSource& desktopSource() { return desktopSource_; }
  CameraGraph& camera() { return camera_; }
  MicrophoneGraph& microphone() { return microphone_; }
  X264EncoderFilter& x264() { return x264_; }
  RtmpFilter& rtmp() { return rtmp_; }
  SourceCombine& combine() { return combine_; }
  const VideoSettings& videoSettings() const { return video_; }
  const AudioSettings& audioSettings() const { return audio_; }
  bool classStarted() const { return classStarted_; }
  const std::string& roomId() const { return roomId_; }

 private:
  PublishingChain Chain();
  void HandleRtmpFailure();
  void HandleDesktopCaptureFailure();
  void HandleRtmpOutage(bool began, std::uint32_t milliseconds);
  void ShowSyncCodeBox(int code);
  void EndProcess();
  int ShowBox(const std::string& title,
              const std::string& text,
              int buttons,
              const std::string& b1,
              const std::string& b2 = "");

  Services services_;
  ProcessControl process_;
  IRoomWindow* window_ = nullptr;
  IRoomMessageBox* messageBox_ = nullptr;

  // The chain; declared so that consumers outlive their producers' deliveries.
  RtmpFilter rtmp_;
  AacStage aac_;
  X264EncoderFilter x264_;
  AudioEditFilter audioEdit_;
  SourceCombine combine_;
  DibSourceConnect cameraView_;
  DibSourceConnect previewView_;
  MicrophoneGraph microphone_;
  CameraGraph camera_;
  DesktopSource desktopSource_;
  UIRenderSource presentationSource_;

  VideoSettings video_;
  AudioSettings audio_;
  int previewMode_ = kClassModeNone;
  int classMode_ = kClassModeNone;
  std::string roomId_;
  std::string courseId_;
  bool classStarted_ = false;

  // The logger: its own runner; the lesson it names survives the room id's clearing.
  std::mutex logLock_;
  std::string logLessonId_;
  RequestRunner logger_;

  std::atomic<bool> rtmpFailed_{false};
  std::mutex captureFailureLock_;
  std::string captureFailure_;             // the reason, until the UI thread shows it
  bool desktopFailed_ = false;             // UI thread: the desktop mode's capture failed
  platform::MessageWindow controlWindow_;  // receives the publishing and capture failures
};
