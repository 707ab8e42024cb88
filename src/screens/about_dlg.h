// AboutDlg: the modal about box with the program version and an update button fed by
// the update check (it asks the check once per process, and shows its answer as soon as
// it comes). UI thread; constructed by the caller, run once and destroyed.
#pragma once

#include "screens/screen_kit.h"
#include "service/update_check.h"
#include "uitoolkit/host_window.h"

namespace UIControl {
class ButtonControl;
}

class AboutDlg : public DefaultUpdateCheckEvent {
 public:
  // The handler name under which the box listens to the update check.
  static constexpr char kHandlerName[] = "about";

  explicit AboutDlg(UpdateCheck& update);
  ~AboutDlg() override;
  AboutDlg(const AboutDlg&) = delete;
  AboutDlg& operator=(const AboutDlg&) = delete;

  // Modal over `owner` (may be null): 1 for "okbtn", 0 for "cancelbtn" or a close
  // request, -1 when no window could be opened.
  int Run(UIControl::HostWindowBase* owner);

  UIControl::HostDialog& dialog() { return dialog_; }
  UIControl::ButtonControl* updateButton() const { return updateButton_.get(); }

  void OnNewVersion(UpdateCheck* check, bool found, const std::string& version) override;

 private:
  void Build();
  void SetUpdateButton(bool redraw);

  UpdateCheck& update_;
  UIControl::HostDialog dialog_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::ButtonControl> updateButton_;
  std::unique_ptr<UIControl::IHostMessageFilter> closeFilter_;
};
