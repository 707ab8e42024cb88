// ButtonControl (kind 3): a push button drawn from four state pictures (normal, hover,
// pressed, disabled) with an optional centred caption whose colour may follow the
// state. Its own handler (first in its list) follows the mouse and shows the hand
// cursor; clicks are the screens' handlers' business. UI thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "uitoolkit/image_control.h"
#include "uitoolkit/text_control.h"

namespace UIControl {

class ButtonControl : public UIControlBase {
 public:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  int OnCreate() override;

  int SetNormalImage(std::string_view path) { return SetStateImage(kNormal, path); }
  int SetHoverImage(std::string_view path) { return SetStateImage(kHover, path); }
  int SetPressedImage(std::string_view path) { return SetStateImage(kPressed, path); }
  int SetDisabledImage(std::string_view path) { return SetStateImage(kDisabled, path); }
  // The same picture for all four states.
  void SetImages(std::string_view normal,
                 std::string_view hover,
                 std::string_view pressed,
                 std::string_view disabled);
  void SetNormalTextColor(int r, int g, int b) { textColors_[kNormal] = Color(r, g, b); }
  void SetHoverTextColor(int r, int g, int b) { textColors_[kHover] = Color(r, g, b); }
  void SetPressedTextColor(int r, int g, int b) { textColors_[kPressed] = Color(r, g, b); }
  void SetDisabledTextColor(int r, int g, int b) { textColors_[kDisabled] = Color(r, g, b); }
  int SetText(std::string_view text);
  std::string GetText() const { return text_ ? text_->GetText() : std::string(); }
  std::string GetImagePath(int state) const;
  // The caption part (created by SetText), for its font and alignment; may be null.
  TextControl* TextPart() const { return text_.get(); }

  int GetState() const { return state_; }
  void SetState(int state);

  void Paint(cairo_t* dc) override;
  int OnLayout(const Rect& rect) override;
  int OnWindowAttached(WindowHandle window) override;
  void SetHost(UIHostWindowAdapter* host) override;

 private:
  int SetStateImage(int state, std::string_view path);
  void EnsureImagePart();
  void EnsureTextPart();

  int state_ = kNormal;
  std::array<std::string, 4> images_;
  std::array<std::optional<Color>, 4> textColors_;
  RefPtr<TextControl> text_;
  RefPtr<ImageControl> image_;
};

// Answers the window's cursor question with the hand (buttons, links).
int SetHandCursor(UIControlBase* control);

}  // namespace UIControl
