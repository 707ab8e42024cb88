/*
 * Runs the network page as a small state machine: ready, testing, then bad or good, and from there
 * back to testing. A click leads through StartCheck to request_, whose answer returns in
 * OnCheckFinished and is judged by IsBad. Show is where state_ changes and the controls follow it.
 */
#include "devicetest/network_check.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

NetworkCheck::NetworkCheck(std::string url)
    : url_(std::move(url)), request_(this), events_(MakeRef<screens::ControlEvents>()) {
  events_->SetOnClick([this](UIControlBase* control) { return OnClick(control); });
}

// The click lambda holds a bare pointer to this page, while events_ is counted and can outlive it
// in the buttons.
NetworkCheck::~NetworkCheck() {
  events_->Reset();
}

void NetworkCheck::Build(UIControlBase* parent) {
  parent_ = parent;
  logo_ =
      AddControl<ImageControl>(parent, kImageControl, "logo", "relative:ltlt", 88, 58, 312, 240);
  begin_ = AddControl<ButtonControl>(parent, kButtonControl, "begincheck", "relative:ltlt", 94, 286,
                                     306, 321);
  recheck_ = AddControl<ButtonControl>(parent, kButtonControl, "recheck", "relative:ltlt", 161, 286,
                                       239, 318);
  tips_ = AddControl<TextControl>(parent, kTextControl, "tips", "relative:ltrt", 0, 324, 0, 344);
  if (!logo_ || !begin_ || !recheck_ || !tips_)
    return;
  std::string beginNormal = Skin("network_check_begin_normal.png");
  std::string beginHover = Skin("network_check_begin_hover.png");
  begin_->SetImages(beginNormal, beginHover, beginHover, beginHover);
  begin_->AddEventHandler(events_.get());
  std::string againNormal = Skin("network_recheck_begin_normal.png");
  std::string againHover = Skin("network_recheck_begin_hover.png");
  recheck_->SetImages(againNormal, againHover, againHover, againHover);
  recheck_->AddEventHandler(events_.get());
  tips_->SetText("建议在4M及以上网络环境中测试");
  tips_->SetTextColor(42, 42, 42);
  tips_->SetFontHeight(12);
  tips_->AddAlignment(18);
  Show(kReady);
}

// With logo_ empty, a download that ends after this only changes state_; Show returns before it
// touches a control or parent_.
void NetworkCheck::Release() {
  events_->Reset();
  logo_.reset();
  begin_.reset();
  recheck_.reset();
  tips_.reset();
}

bool NetworkCheck::IsBad(bool failed, std::uint32_t elapsedMs, std::uint32_t bytes) {
  if (failed || bytes == 0)
    return true;
  if (elapsedMs == 0)
    return false;
  // Kilobits per millisecond, whole: below 4 is too slow. Wide arithmetic, so a very
  // long download cannot wrap round into a good verdict.
  std::uint64_t rate =
      static_cast<std::uint64_t>(bytes) * 8 / (static_cast<std::uint64_t>(elapsedMs) * 1024);
  return rate < 4;
}

int NetworkCheck::OnClick(UIControlBase* control) {
  std::string name = control->GetName();
  if (name == "begincheck" || name == "recheck")
    StartCheck();
  return 1;
}

void NetworkCheck::StartCheck() {
  if (state_ != kTesting)
    Show(kTesting);
  if (request_.IsRunning())
    return;
  // A download that could not be queued brings no callback, so the failure is reported here by
  // hand; otherwise the page would stay on the testing picture.
  if (!request_.Start(url_))
    OnCheckFinished(&request_, true, 0, 0);
}

void NetworkCheck::OnCheckFinished(CheckRequest*,
                                   bool failed,
                                   std::uint32_t elapsedMs,
                                   std::uint32_t bytes) {
  State verdict = IsBad(failed, elapsedMs, bytes) ? kBad : kGood;
  if (verdict != state_)
    Show(verdict);
}

void NetworkCheck::Show(State state) {
  state_ = state;
  if (!logo_)
    return;
  // Indexed by State, whose values start at 1; the empty first entry only fills index 0.
  static constexpr const char* kPictures[] = {"", "network_normal.png", "network_ing.png",
                                              "network_bad.png", "network_good.png"};
  logo_->SetImage(Skin(kPictures[state]));
  begin_->SetVisible(state == kReady);
  bool answered = state == kBad || state == kGood;
  recheck_->SetVisible(answered);
  tips_->SetVisible(answered);
  if (parent_)
    parent_->Invalidate();
}
