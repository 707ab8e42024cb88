// VedioCheck: the camera page of the device test. Lists the cameras, previews the
// chosen one while the page shows and tells whether it gives pictures: "success" only
// once a first picture has arrived, failure when the camera cannot be opened or no
// picture comes within five seconds. Choosing the entry already chosen changes nothing;
// leaving the page stops the camera. UI thread; the controls belong to the dialog's
// tree, the capture and the preview link to this page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/dib_adapter.h"
#include "media/dib_source_connect.h"
#include "media/ds_video_graph.h"
#include "platform/message_window.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/dib_control.h"
#include "uitoolkit/image_control.h"

class VedioCheck : public UIControl::IComboBoxListEvent {
 public:
  enum class Look { kFailure, kWaiting, kSuccess };
  static constexpr int kFirstPictureTimeoutMs = 5000;
  static constexpr char kNoDevice[] = "没有视频设备";

  VedioCheck();
  ~VedioCheck() override;

  void Build(UIControl::UIControlBase* parent);
  // On: the camera of the selected entry starts; off: a running camera stops.
  void Shown(bool on);
  // Writes the selected entry's id as [Device] VedioID; false when it could not be
  // written.
  bool Save();
  void Release();

  void OnSelectionChanged(UIControl::ComboBoxListControl* combo) override;

  // For tests.
  Look look() const { return look_; }
  DSVideoGraph* capture() const { return capture_.get(); }
  int CaptureStarts() const { return captureStarts_; }
  const std::vector<std::string>& deviceIds() const { return ids_; }
  std::string SelectedId() const;
  UIControl::DibControl* preview() const { return preview_.get(); }

 private:
  // What the frame connector shows pictures through: notes the first picture, then
  // hands each to the preview.
  class PreviewTarget : public DibAdapter {
   public:
    explicit PreviewTarget(VedioCheck* page) : page_(page) {}
    int SetFrame(const DibFrame& frame) override;

   private:
    VedioCheck* page_;
  };

  void StartCapture(const std::string& id);
  void StopCapture(bool remove);
  void SetLook(Look look);
  void OnFirstPicture();

  UIControl::UIControlBase* parent_ = nullptr;
  UIControl::ComPtr<UIControl::DibControl> preview_;
  UIControl::ComPtr<UIControl::ImageControl> failPicture_;
  UIControl::ComPtr<UIControl::ImageControl> failText_;
  UIControl::ComPtr<UIControl::ImageControl> succText_;
  UIControl::ComPtr<UIControl::ComboBoxListControl> combo_;
  std::vector<std::string> ids_;
  int lastIndex_ = -1;
  Look look_ = Look::kFailure;
  bool pictureSeen_ = false;
  int captureStarts_ = 0;

  UIControl::DibControlAdapter previewAdapter_;
  PreviewTarget target_{this};
  std::unique_ptr<DibSourceConnect> connector_;
  std::unique_ptr<DSVideoGraph> capture_;
  platform::MessageWindow timer_;
};
