// PptTool: the annotation toolbar under the presentation page: six drawing tools
// (text, pencil, arrow, rectangle, ellipse, eraser) with their tips, page turning with
// the page counter, and the text style panel (size list, sixteen colours). It draws
// nothing itself: clicks become page turns of the presentation manager and three events
// for its owner (IPptToolEvent), which hands tool, colour and size to the drawing
// surface.
//
// UI thread only. Built into a layout control of its owner and living with it; the
// presentation manager and the event sink are borrowed. Listens to the presentation
// manager as "PptTool" once built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "presentation/ppt_manager.h"
#include "screens/screen_kit.h"
#include "uitoolkit/combo_box_list_control.h"

namespace UIControl {
class ButtonControl;
class FillControl;
class ImageControl;
class TextControl;
}  // namespace UIControl

class PptTool;

// Slots run on the UI thread.
class IPptToolEvent {
 public:
  virtual ~IPptToolEvent() = default;
  // A tool was clicked (also the one already selected): "text", "pencil", "arrow",
  // "rectangle", "ellipse" or "eraser".
  virtual void OnToolChosen(PptTool* tool, const std::string& name) = 0;
  // The counter shows `page` (after every turn and every completed load, while the
  // presentation has pages).
  virtual void OnPageShown(PptTool* tool, int page) = 0;
  // Text style: colour 0x00BBGGRR and size in pixels.
  virtual void OnStyleChanged(PptTool* tool, std::uint32_t colorRef, int size) = 0;
};

class DefaultPptToolEvent : public IPptToolEvent {
 public:
  void OnToolChosen(PptTool*, const std::string&) override {}
  void OnPageShown(PptTool*, int) override {}
  void OnStyleChanged(PptTool*, std::uint32_t, int) override {}
};

class PptTool : public DefaultPptManagerEvent, public UIControl::IComboBoxListEvent {
 public:
  static constexpr char kHandlerName[] = "PptTool";
  static constexpr int kSizes[6] = {18, 20, 22, 24, 26, 28};

  explicit PptTool(PptManager* presentations);
  ~PptTool() override;
  PptTool(const PptTool&) = delete;
  PptTool& operator=(const PptTool&) = delete;

  // Builds the toolbar into `parent`, takes "color24", hides the style panel, listens
  // to the presentation manager and shows the counter for page 1.
  void Build(UIControl::UIControlBase* parent);
  void SetEventSink(IPptToolEvent* sink) { sink_ = sink; }
  // Shows or hides the style panel ("textbkg" and "textsize"); nothing when it already
  // has that state.
  void ShowTextPanel(bool show);
  // What a click on the control named `name` does; also delivered to disabled buttons
  // (the room window's arrow keys click "prev" and "next").
  int Click(std::string_view name);

  // IPptManagerEvent: a load has ended (or the pages were cleared).
  void OnPptLoadFinish(PptManager* manager) override;
  // IComboBoxListEvent: a size was chosen.
  void OnSelectionChanged(UIControl::ComboBoxListControl* combo) override;

  std::uint32_t colorRef() const { return color_; }
  // The selected tool's name, empty before the first tool click.
  std::string selectedTool() const;
  bool textPanelShown() const;
  std::string counterText() const;
  UIControl::UIControlBase* bar() const { return edge_.get(); }
  UIControl::UIControlBase* Find(std::string_view name) const;
  UIControl::UIControlBase* tipBubble() const;

 private:
  void SelectTool(UIControl::ButtonControl* button);
  void SetColor(std::string_view name);
  void ShowCounter(int page);
  int SelectedSize() const;
  int OnPress(UIControl::UIControlBase* control);
  void ShowTip(UIControl::UIControlBase* button);
  void HideTip();

  PptManager* presentations_;
  IPptToolEvent* sink_ = nullptr;
  RefPtr<UIControl::DefaultUIEventHandler> events_;
  RefPtr<UIControl::UIControlBase> edge_;
  RefPtr<UIControl::UIControlBase> bkg_;
  RefPtr<UIControl::ButtonControl> tools_[6];
  RefPtr<UIControl::ButtonControl> prev_;
  RefPtr<UIControl::ButtonControl> next_;
  RefPtr<UIControl::TextControl> pageInfo_;
  RefPtr<UIControl::ImageControl> tip_;
  RefPtr<UIControl::TextControl> tipText_;
  RefPtr<UIControl::ImageControl> panel_;
  RefPtr<UIControl::ComboBoxListControl> sizes_;
  RefPtr<UIControl::FillControl> swatch_;
  UIControl::ButtonControl* selected_ = nullptr;  // one of tools_
  std::string savedNormal_;
  std::uint32_t color_ = 0x000000FF;  // RGB(255, 0, 0)
  bool listening_ = false;
};
