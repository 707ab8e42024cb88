// NetworkCheck: the network page of the device test. A click on "begincheck" or
// "recheck" downloads the test file and times it; the picture tells good or bad. A
// click while a download runs changes nothing. Closing the dialog abandons a running
// download (it reports nothing). UI thread; the controls belong to the dialog's tree.
#pragma once

#include <cstdint>
#include <string>

#include "devicetest/check_request.h"
#include "screens/screen_kit.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

class NetworkCheck : public ICheckRequest {
 public:
  enum State { kReady = 1, kTesting = 2, kBad = 3, kGood = 4 };

  // `url`: the test file on the download host.
  explicit NetworkCheck(std::string url);
  ~NetworkCheck() override;

  void Build(UIControl::UIControlBase* parent);
  void Release();

  // Whether a download of `bytes` in `elapsedMs` is too slow for a class (below about
  // 4 Mbit/s: more than 12283 ms for the test file). A failure is bad; 0 ms is good.
  static bool IsBad(bool failed, std::uint32_t elapsedMs, std::uint32_t bytes);

  int GetState() const { return state_; }
  CheckRequest& request() { return request_; }

  void OnCheckFinished(CheckRequest*,
                       bool failed,
                       std::uint32_t elapsedMs,
                       std::uint32_t bytes) override;

 private:
  int OnClick(UIControl::UIControlBase* control);
  void StartCheck();
  void Show(State state);

  std::string url_;
  CheckRequest request_;
  RefPtr<screens::ControlEvents> events_;
  UIControl::UIControlBase* parent_ = nullptr;
  RefPtr<UIControl::ImageControl> logo_;
  RefPtr<UIControl::ButtonControl> begin_;
  RefPtr<UIControl::ButtonControl> recheck_;
  RefPtr<UIControl::TextControl> tips_;
  State state_ = kReady;
};
