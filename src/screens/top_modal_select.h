// TopModalSelect: the class-mode area on the left of the room window: three tabs
// (presentation, camera, desktop) that show what each mode would publish, the begin
// buttons that make a tab's mode the class mode after a question, the class-mode text,
// and the presentation page: the file choice (lesson title, hint, open-file button) or
// the page picture with the teacher's drawing surface ("drawdc") over it, the annotation
// toolbar ("toolfather", PptTool) and the begin button, and the loading animation. The
// toolbar's tool and style reach the drawing surface; its page event shows the page,
// clearing the drawing only when the page or the presentation really changed.
//
// UI thread only. Listens to the presentation manager as "TopModalSelect" once built;
// the message box is the room window's (borrowed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "presentation/ppt_manager.h"
#include "room/room_window.h"
#include "screens/ppt_tool.h"
#include "screens/room_screen_services.h"
#include "screens/screen_kit.h"
#include "uitoolkit/ui_event_handler.h"

namespace UIControl {
class ButtonControl;
class DibControl;
class DibControlAdapter;
class DrawableControl;
class HostWindowBase;
class ImageControl;
class RenderControl;
class RenderControlAdapter;
class TextControl;
}  // namespace UIControl

class TopModalSelect : public DefaultPptManagerEvent,
                       public DefaultPptToolEvent,
                       public UIControl::IHostMessageFilter {
 public:
  static constexpr char kHandlerName[] = "TopModalSelect";
  static constexpr unsigned kAnimationMs = 100;
  static constexpr int kAnimationFrames = 12;

  TopModalSelect(const RoomScreenServices& services, IRoomMessageBox& box);
  ~TopModalSelect() override;
  TopModalSelect(const TopModalSelect&) = delete;
  TopModalSelect& operator=(const TopModalSelect&) = delete;

  // Builds the area into `parent` ("Select" of `host`'s tree), hands the camera and
  // presentation views to the controller, listens to the presentation manager and
  // selects the presentation tab.
  void Build(UIControl::UIControlBase* parent, UIControl::HostWindowBase& host);
  // Stops the animation and detaches the views from the controller.
  void Detach();

  // 0 presentation, 1 camera, 2 desktop, 3 none. The current value changes nothing.
  void SelectTab(int tab);
  void SelectClassMode(int mode);
  void SetLessonTitle(const std::string& title);
  // The page display (the annotation toolbar's page event, and the end of every load):
  // stops the animation and shows the presentation manager's current page.
  void ShowPage();
  // The open-file dialog; a confirmed path starts loading it.
  void ChoosePresentationFile();

  void StartAnimation();
  void StopAnimation();

  // The id of the animation's timer at the host window.
  std::uintptr_t AnimationTimerId() const { return reinterpret_cast<std::uintptr_t>(this); }

  int tab() const { return tab_; }
  int classMode() const { return classMode_; }
  bool animating() const { return animating_; }
  int animationFrame() const { return frame_; }
  UIControl::UIControlBase* root() const { return root_.get(); }
  UIControl::RenderControl* renderArea() const { return render_.get(); }
  UIControl::DibControl* cameraView() const { return cameraShow_.get(); }
  UIControl::DrawableControl* drawingSurface() const { return drawdc_.get(); }
  PptTool& toolbar() { return tool_; }

  // IPptManagerEvent
  void OnPptBeginLoad(PptManager* manager) override;
  void OnPptLoadFinish(PptManager* manager) override;
  // IPptToolEvent
  void OnToolChosen(PptTool* tool, const std::string& name) override;
  void OnPageShown(PptTool* tool, int page) override;
  void OnStyleChanged(PptTool* tool, std::uint32_t colorRef, int size) override;
  // IHostMessageFilter: the animation's timer.
  int FilterMessage(UIControl::WindowHandle window,
                    std::uint32_t message,
                    UIControl::WParam wparam,
                    UIControl::LParam lparam) override;

 private:
  void ShowPresentationPage(bool show);
  int OnClick(UIControl::UIControlBase* control);
  int OnPress(UIControl::UIControlBase* control);
  void AskClassMode(int mode, const char* title, const char* text);
  RoomScreenServices services_;
  IRoomMessageBox& box_;
  UIControl::HostWindowBase* host_ = nullptr;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::UIControlBase> root_;
  RefPtr<UIControl::UIControlBase> pageBkg_;
  RefPtr<UIControl::ButtonControl> tabs_[3];  // presentation, camera, desktop
  RefPtr<UIControl::TextControl> modeText_;
  RefPtr<UIControl::UIControlBase> stage_;
  RefPtr<UIControl::TextControl> lessonTitle_;
  RefPtr<UIControl::ButtonControl> fileButton_;
  RefPtr<UIControl::ImageControl> hint_;
  RefPtr<UIControl::RenderControl> render_;
  RefPtr<UIControl::ImageControl> page_;
  RefPtr<UIControl::DrawableControl> drawdc_;
  RefPtr<UIControl::ImageControl> loading_;
  RefPtr<UIControl::ImageControl> desktopShow_;
  RefPtr<UIControl::DibControl> cameraShow_;
  RefPtr<UIControl::ButtonControl> begin_[3];  // presentation, camera, desktop
  RefPtr<UIControl::UIControlBase> toolfather_;
  // Through these the controller's camera view feeds "Select_CamShow" and its
  // presentation source takes snapshots of "Select_PptRender".
  std::unique_ptr<UIControl::DibControlAdapter> cameraAdapter_;
  std::unique_ptr<UIControl::RenderControlAdapter> renderAdapter_;
  int tab_ = 3;
  int classMode_ = 3;
  bool animating_ = false;
  int frame_ = 1;
  bool listening_ = false;
  PptTool tool_;
  // The page the drawing belongs to, and whether a load (or a clear) happened since.
  int shownPage_ = 0;
  bool pagesChanged_ = true;
};
