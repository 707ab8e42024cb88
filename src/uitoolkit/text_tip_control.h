// TextTipControl (kind 13): a picture (a bubble) with two link texts on it at its top
// left. UI thread.
#pragma once

#include <string_view>

#include "uitoolkit/image_control.h"
#include "uitoolkit/textlink_control.h"

namespace UIControl {

class TextTipControl : public UIControlBase {
 public:
  ImageControl* ImagePart();
  TextlinkControl* TextPart();
  TextlinkControl* TextPart2();

  void SetImage(std::string_view path) { ImagePart()->SetImage(path); }
  void SetText(std::string_view text) { TextPart()->SetText(text); }
  void SetText2(std::string_view text) { TextPart2()->SetText(text); }

 private:
  TextlinkControl* MakeText(RefPtr<TextlinkControl>* slot, const char* name);

  RefPtr<ImageControl> image_;
  RefPtr<TextlinkControl> text_;
  RefPtr<TextlinkControl> text2_;
};

}  // namespace UIControl
