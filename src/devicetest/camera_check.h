// CameraCheck: the camera page of the device test. Lists the cameras, previews the
// chosen one while the page shows and tells whether it gives pictures: "success" only
// once a first picture has arrived, failure when the camera cannot be opened or no
// picture comes within five seconds. Choosing the entry already chosen changes nothing;
// leaving the page stops the camera. UI thread; the controls belong to the dialog's
// tree, the capture and the preview link to this page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/capture/camera_graph.h"
#include "media/video/dib_adapter.h"
#include "media/video/dib_source_connect.h"
#include "platform/message_window.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/image_control.h"

class CameraCheck : public UIControl::IComboBoxListEvent {
 public:
  enum class Look { kFailure, kWaiting, kSuccess };
  static constexpr int kFirstPictureTimeoutMs = 5000;
  static constexpr char kNoDevice[] = "没有视频设备";

  CameraCheck();
  ~CameraCheck() override;

  void Build(UIControl::UIControlBase* parent);
  // On: the camera of the selected entry starts; off: a running camera stops.
  void Shown(bool on);
  // Writes the selected entry's id under the camera key of [Device]; false when it could not be
  // written.
  bool Save();
  void Release();

  void OnSelectionChanged(UIControl::ComboBoxListControl* combo) override;

  // For tests.
  Look look() const { return look_; }
  CameraGraph* capture() const { return capture_.get(); }
  int CaptureStarts() const { return captureStarts_; }
  const std::vector<std::string>& deviceIds() const { return ids_; }
  std::string SelectedId() const;
  UIControl::DibControl* preview() const { return preview_.get(); }

 private:
  // What the frame connector shows pictures through: notes the first picture, then
  // hands each to the preview.
  class PreviewTarget : public DibAdapter {
   public:
    explicit PreviewTarget(CameraCheck* page) : page_(page) {}
    int SetFrame(const DibFrame& frame) override;

   private:
    CameraCheck* page_;
  };

  void StartCapture(const std::string& id);
  void StopCapture(bool remove);
  void SetLook(Look look);
  void OnFirstPicture();

  UIControl::UIControlBase* parent_ = nullptr;
  RefPtr<UIControl::DibControl> preview_;
  RefPtr<UIControl::ImageControl> failPicture_;
  RefPtr<UIControl::ImageControl> failText_;
  RefPtr<UIControl::ImageControl> succText_;
  RefPtr<UIControl::ComboBoxListControl> combo_;
  std::vector<std::string> ids_;
  int lastIndex_ = -1;
  Look look_ = Look::kFailure;
  bool pictureSeen_ = false;
  int captureStarts_ = 0;

  UIControl::DibControlAdapter previewAdapter_;
  PreviewTarget target_{this};
  std::unique_ptr<DibSourceConnect> connector_;
  std::unique_ptr<CameraGraph> capture_;
  platform::MessageWindow timer_;
};
