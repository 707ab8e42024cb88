// Fixture of the room window's tests: the window built on a recording room controller
// (or the real one), the room and user clients on the local course service signed in
// with the demo account, a presentation manager in the test's cache folder, the test
// clock, and a helper that answers the program's message boxes with real clicks.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "presentation/ppt_manager.h"
#include "room/room_control.h"
#include "screens/room_screen_services.h"
#include "screens/ui_room_main.h"
#include "screens_fixture.h"
#include "service/user_manager.h"
#include "service/virtual_room.h"

namespace screens::testing {

// Records what the window asks of the controller; the modes follow the calls.
class RecordingRoomControl : public IRoomControl {
 public:
  void BeginClass() override { calls.push_back("BeginClass"); }
  void EndClass() override { calls.push_back("EndClass"); }
  void SetPreviewMode(int mode) override {
    calls.push_back("SetPreviewMode:" + std::to_string(mode));
    previewMode = mode;
  }
  void ChangeClassMode(int mode) override {
    calls.push_back("ChangeClassMode:" + std::to_string(mode));
    classMode = mode;
  }
  int GetClassMode() const override { return classMode; }
  int GetPreviewMode() const override { return previewMode; }
  void SetMicEnabled(bool on) override { calls.push_back(on ? "Mic:on" : "Mic:off"); }
  void SetCameraEnabled(bool on) override { calls.push_back(on ? "Camera:on" : "Camera:off"); }
  void SetCameraCorner(int corner) override { calls.push_back("Corner:" + std::to_string(corner)); }
  void SetCameraTarget(DibAdapter* target) override { cameraTarget = target; }
  void SetPreviewTarget(DibAdapter* target) override { previewTarget = target; }
  void SetPresentationTarget(RenderAdapter* target) override { presentationTarget = target; }
  void AddAudioObserver(const std::string& name, ISourceObserver* observer) override {
    audioName = name;
    audio = observer;
  }
  void RemoveAudioObserver(const std::string&) override { audio = nullptr; }

  int Count(const std::string& call) const;

  std::vector<std::string> calls;
  int classMode = 3;
  int previewMode = 3;
  DibAdapter* cameraTarget = nullptr;
  DibAdapter* previewTarget = nullptr;
  RenderAdapter* presentationTarget = nullptr;
  std::string audioName;
  ISourceObserver* audio = nullptr;
};

class RoomWindowTest : public ScreensTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window's services on `drive` (the recording controller unless given).
  RoomScreenServices MakeRoomServices(IRoomControl* drive = nullptr);
  // Builds and shows the window and waits until the window manager has placed it.
  void OpenWindow(IRoomControl* drive = nullptr);
  // Waits until the window has stayed at one place for a few rounds.
  void WaitSettled();
  // Starts clicking button `index` (0-based) of `count` of the next message box that
  // opens (found by its size among the program's windows); returns at once.
  std::unique_ptr<ChildProcess> AnswerNextBox(int count, int index);
  // A real click on a control of the room window.
  bool Clicked(UIControl::UIControlBase* control) { return Click(room_->window(), control); }
  bool Clicked(const std::string& name) { return Click(room_->window(), name); }
  // A real drag on the presentation page, in the page's own coordinates (those of the
  // stream in a presentation class); a click is a drag that does not move.
  bool DragOnPage(UIControl::Point from, UIControl::Point to);
  bool ClickOnPage(UIControl::Point at) { return DragOnPage(at, at); }

  std::unique_ptr<UserManager> roomUser_;
  std::unique_ptr<VirtualRoom> room_client_;
  std::unique_ptr<PptManager> ppt_;
  RecordingRoomControl control_;
  std::atomic<long long> tick_{100000};
  std::unique_ptr<UIRoomMain> room_;
};

}  // namespace screens::testing
