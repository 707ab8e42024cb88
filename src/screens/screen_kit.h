// Small shared pieces of the screens: the palette, building a control into a parent in
// one call, the counted relay that hands a control's mouse events to its screen, and
// opening a web page in the user's browser. UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "uitoolkit/control_factory.h"
#include "uitoolkit/res_path.h"
#include "uitoolkit/ui_control_base.h"
#include "uitoolkit/ui_event_handler.h"

namespace screens {

// The palette every screen shares (red, green, blue).
struct Rgb {
  int r, g, b;
};
inline constexpr Rgb kTitleBar{51, 66, 89};
inline constexpr Rgb kAccent{248, 107, 79};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kDarkText{51, 51, 51};
inline constexpr Rgb kLineGrey{204, 204, 204};
inline constexpr Rgb kMutedGrey{134, 134, 134};

inline constexpr char kProgramTitle[] = "朗星台直播工具";

// Creates a control of `kind`, names it, gives it its rule and appends it to `parent`
// (when given). Null only when the kind is unknown (the toolkit is not registered).
template <class T>
RefPtr<T> AddControl(UIControl::UIControlBase* parent,
                     int kind,
                     std::string_view name,
                     std::string_view rule,
                     int left = 0,
                     int top = 0,
                     int right = 0,
                     int bottom = 0) {
  RefPtr<T> control = UIControl::CreateControl<T>(kind);
  if (!control)
    return control;
  if (!name.empty())
    control->SetName(name);
  if (rule == "inherite")
    control->SetLayout(rule, nullptr);
  else
    control->SetLayout(rule, left, top, right, bottom);
  if (parent)
    parent->AddChild(control.get());
  return control;
}

// The full path of a skin picture.
inline std::string Skin(std::string_view file) {
  return UIControl::GetResPath(file);
}

// The frame of a main window: the one-pixel title-bar coloured edge ("eage"), the body
// ("mainbkg") in `background`, the 34-pixel title bar ("nc") with the logo, and the close
// and minimise buttons ("closebtn", "minbtn") reporting to `events`. Every part but the
// buttons drags the window. The body and the title bar are returned for the screen's own
// controls; both are null when the toolkit is not registered.
struct WindowFrame {
  RefPtr<UIControl::UIControlBase> body;
  RefPtr<UIControl::UIControlBase> titleBar;
};
WindowFrame AddWindowFrame(UIControl::UIControlBase* root,
                           Rgb background,
                           UIControl::IUIEventHandler* events);

// The event handler a screen registers on its controls. Screens are members and stack
// objects, while handler lists hold counted references: the screen owns one of these
// and forgets its callbacks (Reset) before it goes away, so a late event finds nothing.
class ControlEvents : public UIControl::DefaultUIEventHandler {
 public:
  using Callback = std::function<int(UIControl::UIControlBase*)>;

  void SetOnClick(Callback callback) { onClick_ = std::move(callback); }
  void SetOnPress(Callback callback) { onPress_ = std::move(callback); }
  void Reset() {
    onClick_ = nullptr;
    onPress_ = nullptr;
  }

  // A click is the release of the left button over the control.
  int OnLButtonUp(UIControl::UIControlBase* control, UIControl::WParam, int, int) override {
    if (!onClick_ || !control->IsEnabled())
      return 0;
    Callback keep = onClick_;
    return keep(control);
  }
  int OnLButtonDown(UIControl::UIControlBase* control, UIControl::WParam, int, int) override {
    if (!onPress_)
      return 0;
    Callback keep = onPress_;
    return keep(control);
  }

 private:
  Callback onClick_;
  Callback onPress_;
};

// How many of the screens' modal boxes (message box, about box) run on this thread now.
// Code that runs a loop of its own (tests) leaves it alone while a box is inside it.
int ModalDepth();

// Counts one running modal box for as long as it lives.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

// Opens `address` in the user's default browser, without a shell. Addresses that may
// come from a service reply are opened only when they are http or https; false then,
// or when no browser could be started.
bool OpenWebAddress(const std::string& address);

}  // namespace screens
