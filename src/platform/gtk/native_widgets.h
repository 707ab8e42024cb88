// Native child widgets placed over a HostSurface's client area: a single-line text
// entry (transparent, so the picture painted behind it shows) and a multi-line text
// view. Created before their host window exists and attached to it later, as the
// controls that own them are. UI thread only; no GTK type crosses this header. Each
// object owns its widget. (The open list of a drop-down box is popup_list.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/message.h"

namespace platform::gtk {

struct WidgetStyle {
  std::string fontFamily;  // a family list
  int pixelHeight = 14;
  std::uint8_t r = 0, g = 0, b = 0;
};

class NativeEntry {
 public:
  NativeEntry();
  ~NativeEntry();
  NativeEntry(const NativeEntry&) = delete;
  NativeEntry& operator=(const NativeEntry&) = delete;

  // Called on the UI thread from the widget's signals.
  std::function<void(bool focused)> onFocusChanged;
  std::function<void()> onChanged;

  // Places the widget into the surface of `host` (moving it out of an earlier one).
  bool Attach(WindowHandle host);
  void SetBounds(int x, int y, int width, int height);
  void SetVisible(bool visible);
  void SetText(const std::string& text);
  std::string Text() const;
  // 0 shows the text in clear; any other code point masks every character with it.
  void SetMaskChar(std::uint32_t codePoint);
  bool IsMasked() const;
  // The character the entry shows for every typed one; 0 while it shows the text.
  std::uint32_t MaskChar() const;
  void SetStyle(const WidgetStyle& style);
  void SelectAll();
  void Focus();
  bool HasFocus() const;
  int CaretPosition() const;
  // Where the widget really is in its host's client area (after GTK's allocation).
  bool Allocation(int* x, int* y, int* width, int* height) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class NativeTextView {
 public:
  NativeTextView();
  ~NativeTextView();
  NativeTextView(const NativeTextView&) = delete;
  NativeTextView& operator=(const NativeTextView&) = delete;

  bool Attach(WindowHandle host);
  void SetBounds(int x, int y, int width, int height);
  void SetVisible(bool visible);
  void SetText(const std::string& text);
  std::string Text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gtk
