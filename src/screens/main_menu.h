// MainMenu: the drop-down menu of the course list window with five entries: personal
// information and help (pages opened in the browser with the token), the device test,
// the about box and logout. Built into a layout control of its window and hidden until
// toggled. UI thread; the controls belong to the window's tree.
#pragma once

#include "screens/screen_kit.h"
#include "screens/screen_services.h"
#include "uitoolkit/host_window.h"

namespace UIControl {
class FillControl;
}

class MainMenu {
 public:
  // `host` (borrowed) is the window the menu lives in: the owner of the boxes it opens.
  MainMenu(const ScreenServices& services, UIControl::HostWindowBase* host);
  ~MainMenu();
  MainMenu(const MainMenu&) = delete;
  MainMenu& operator=(const MainMenu&) = delete;

  void Build(UIControl::UIControlBase* parent);
  // Shows or hides the menu (the caller redraws).
  void Show(bool on);
  bool IsShown() const;

 private:
  int OnClick(UIControl::UIControlBase* control);

  const ScreenServices& services_;
  UIControl::HostWindowBase* host_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::FillControl> root_;
};
