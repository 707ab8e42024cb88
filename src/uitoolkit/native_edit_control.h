// NativeEditControl (kind 6): a single-line edit of the tree. Its skin picture (normal
// or focused) is painted by the tree; a native entry sits over the picture inside the
// margins. Cue text while empty and unfocused, password masking with ● (U+25CF), focus
// events. Key-downs typed in it reach the host window (Tab and Enter are the window's;
// the caret keys, Delete and typing stay the edit's). UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uitoolkit/image_control.h"
#include "uitoolkit/text_painter.h"

namespace platform::gtk {
class NativeEntry;
}

namespace UIControl {

class NativeEditControl;

class INativeEditControlEvent {
 public:
  virtual ~INativeEditControlEvent() = default;
  virtual void OnFocusChanged(NativeEditControl* edit, bool focused) = 0;
};

inline constexpr char32_t kPasswordMaskChar = U'\u25CF';

class NativeEditControl : public UIControlBase {
 public:
  NativeEditControl();
  ~NativeEditControl() override;

  // Stores the cue and makes it the current text.
  void SetCueText(std::string_view text);
  std::string GetCueText() const { return cue_; }
  // 0 for an empty path.
  int SetNormalImage(std::string_view path);
  int SetFocusImage(std::string_view path);
  void SetMargins(int left, int top, int right, int bottom);
  void SetFont(int pixelHeight);
  void SetTextColor(int r, int g, int b);
  void SetPasswordMode() { passwordMode_ = true; }
  bool IsMasked() const { return masked_; }
  // What the edit shows for each character: 0 (the text itself) or the mask.
  char32_t ShownMaskChar() const;
  // Borrowed; may be null.
  void SetEventSink(INativeEditControlEvent* sink) { sink_ = sink; }
  // The current text (the cue while the cue is shown).
  std::string GetText() const;
  void SetText(std::string_view text);
  void SelectAll();
  // True moves the keyboard focus into the edit; false gives it to the host window.
  void SetFocused(bool focused);
  bool IsFocused() const { return focused_; }
  // Where the native edit sits, in client coordinates (inside the margins).
  Rect EditRect() const;
  int CaretPosition() const;
  // Where the native edit really stands (empty before it is shown).
  Rect NativeRect() const;

  void SetVisible(bool visible) override;
  int OnWindowAttached(WindowHandle window) override;
  int OnLayout(const Rect& rect) override;
  int OnShowWindow(bool show, int status) override;
  void Paint(cairo_t* dc) override;
  void SetHost(UIHostWindowAdapter* host) override;

 private:
  void OnNativeFocus(bool focused);
  void OnNativeChanged();
  void ApplyStyle();

  std::unique_ptr<platform::gtk::NativeEntry> entry_;
  RefPtr<ImageControl> normalImage_;
  RefPtr<ImageControl> focusImage_;
  Color textColor_{0, 0, 0};
  int fontHeight_ = 14;
  Rect margins_;
  bool focused_ = false;
  std::string cue_;
  bool passwordMode_ = false;
  bool masked_ = false;
  INativeEditControlEvent* sink_ = nullptr;
};

}  // namespace UIControl
