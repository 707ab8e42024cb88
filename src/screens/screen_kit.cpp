/*
 * Builds the frame shared by main windows, keeps a per-thread count of running modal boxes, and
 * opens web pages after checking their scheme. A frame nests from the edge through the body to the
 * title bar, and its buttons report to the handler passed in.
 */
#include "screens/screen_kit.h"

#include "platform/process/open_uri.h"
#include "service/update_check.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/window_messages.h"

namespace screens {
namespace {
// One count per thread, so a box on one thread does not show on another; a box opened from within
// a box makes it 2.
thread_local int t_modalDepth = 0;
}  // namespace

int ModalDepth() {
  return t_modalDepth;
}

ModalScope::ModalScope() {
  ++t_modalDepth;
}

ModalScope::~ModalScope() {
  --t_modalDepth;
}

WindowFrame AddWindowFrame(UIControl::UIControlBase* root,
                           Rgb background,
                           UIControl::IUIEventHandler* events) {
  using namespace UIControl;
  auto edge = AddControl<FillControl>(root, kFillControl, "eage", "inherite");
  if (!edge)
    return {};
  edge->SetColor(kTitleBar.r, kTitleBar.g, kTitleBar.b, 255);
  edge->SetHitTestCode(kHtCaption);
  // Inset by one pixel on each side, which leaves the edge control visible as the window's border.
  auto body =
      AddControl<FillControl>(edge.get(), kFillControl, "mainbkg", "relative:ltrb", 1, 1, -1, -1);
  body->SetColor(background.r, background.g, background.b);
  auto bar = AddControl<FillControl>(body.get(), kFillControl, "nc", "relative:ltrt", 0, 0, 0, 34);
  bar->SetColor(kTitleBar.r, kTitleBar.g, kTitleBar.b);
  bar->SetHitTestCode(kHtCaption);
  auto logo =
      AddControl<ImageControl>(bar.get(), kImageControl, "logo", "relative:ltlt", 12, 7, 64, 28);
  logo->SetImage(Skin("box_logo.png"));
  logo->SetHitTestCode(kHtCaption);
  // Offsets run from the right edge: -29 to -12 gives a 17-pixel-wide button that keeps its place
  // when the window widens.
  auto close = AddControl<ButtonControl>(body.get(), kButtonControl, "closebtn", "relative:rtrt",
                                         -29, 8, -12, 26);
  close->SetImages(Skin("close_normal.png"), Skin("close_hover.png"), Skin("close_hover.png"),
                   Skin("close_hover.png"));
  close->AddEventHandler(events);
  auto minimise = AddControl<ButtonControl>(body.get(), kButtonControl, "minbtn", "relative:rtrt",
                                            -58, 8, -41, 26);
  minimise->SetImages(Skin("min_normal.png"), Skin("min_hover.png"), Skin("min_hover.png"),
                      Skin("min_normal.png"));
  minimise->AddEventHandler(events);
  return {body, bar};
}

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address))
    return false;
  return platform::OpenWithDefaultHandler(address);
}

}  // namespace screens
