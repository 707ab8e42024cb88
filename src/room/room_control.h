// IRoomControl: what the room window asks of the room controller: the class (start,
// end, modes), the switches and the camera corner, and where the controller's views
// and the microphone deliver. AVDataDrive implements it; the window borrows it.
// UI thread only (AddAudioObserver's observer is then called on the microphone's
// delivery thread).
#pragma once

#include <string>

class DibAdapter;
class ISourceObserver;
class RenderAdapter;

class IRoomControl {
 public:
  virtual ~IRoomControl() = default;

  // Asks the service to start the class; it starts on the reply.
  virtual void BeginClass() = 0;
  // Stops publishing and reports the end (or ends the process when no class ran).
  virtual void EndClass() = 0;
  // The tab shown in the class-mode area and the mode of the class (0 presentation,
  // 1 camera, 2 desktop, 3 none).
  virtual void SetPreviewMode(int mode) = 0;
  virtual void ChangeClassMode(int mode) = 0;
  virtual int GetClassMode() const = 0;
  virtual int GetPreviewMode() const = 0;
  virtual void SetMicEnabled(bool on) = 0;
  virtual void SetCameraEnabled(bool on) = 0;
  // 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
  virtual void SetCameraCorner(int corner) = 0;

  // The window's picture targets (borrowed; null detaches): raw camera pictures, the
  // composed stream, and the presentation area the presentation source takes
  // snapshots of.
  virtual void SetCameraTarget(DibAdapter* target) = 0;
  virtual void SetPreviewTarget(DibAdapter* target) = 0;
  virtual void SetPresentationTarget(RenderAdapter* target) = 0;
  // Microphone PCM for a level meter, under `name` (borrowed until removed).
  virtual void AddAudioObserver(const std::string& name, ISourceObserver* observer) = 0;
  virtual void RemoveAudioObserver(const std::string& name) = 0;
};
