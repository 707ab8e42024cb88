// DrawableControl (kind 19): the transparent annotation layer laid over a presentation
// page. The teacher draws on it with the mouse; each stroke becomes one drawable
// (pencil, arrow, rectangle, ellipse, eraser, text), kept in drawing order until Clear
// (no undo) and drawn again on every paint into a transparent layer (cleared each time,
// kept while the control keeps its size) that is composed over what lies beneath, so
// the page and its annotations are one picture in the window's back buffer (and in a
// render control's snapshot). Shapes are red; the text colour and size chosen by the
// toolbar reach only the text.
//
// The text tool opens a windowless text box that holds the window's keyboard focus
// (keys, the input method's text and composition reach it before any message filter,
// so the arrow keys do not turn pages meanwhile). It is committed when the focus goes
// elsewhere: a press anywhere in the window, a toolbar press, the window losing the
// focus, a dialog opening; the stroke then ends on a message posted to the window.
//
// UI thread only. Drawables are owned by the control; cursors are the process's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/drawable_obj.h"
#include "uitoolkit/ui_control_base.h"
#include "uitoolkit/ui_host_window_adapter.h"

namespace UIControl {

class EditDrawable;

class DrawableControl : public UIControlBase, public IKeyboardClient, public IHostMessageFilter {
 public:
  // Posted to the window when a text box was committed: wparam the control's id.
  static constexpr std::uint32_t kWmEndTextStroke = kWmUser + 0x60;
  static constexpr int kDefaultTextSize = 20;
  static constexpr std::uint32_t kDefaultTextColor = 0x000000FF;  // red, 0x00BBGGRR

  DrawableControl();
  ~DrawableControl() override;

  // Adds the surface's own mouse handler (strokes, cursor).
  int OnCreate() override;
  void Paint(cairo_t* dc) override;
  int Detach() override;

  // A different name ends the stroke in progress first (an open text box stays open).
  // Empty: no tool. Names other than the six make the next press clear the tool.
  virtual void SetTool(std::string_view name);
  // Window client coordinates. 1 when a stroke began.
  virtual int BeginStroke(int x, int y);
  virtual int EndStroke(int x, int y);
  virtual int MoveStroke(int x, int y);
  // Deletes every drawable; an open text box is dropped with its text.
  virtual void Clear();

  // The cursor of `tool` from a cursor file; 0 (nothing changes) when it cannot be
  // loaded. An existing entry is kept.
  int SetToolCursor(std::string_view tool, const std::string& path);
  // 0x00BBGGRR and pixels, for the next text box.
  void SetTextColor(std::uint32_t colorRef) { textColor_ = colorRef; }
  void SetTextSize(int pixels) { textSize_ = pixels; }
  std::uint32_t textColor() const { return textColor_; }
  int textSize() const { return textSize_; }

  const std::string& tool() const { return tool_; }
  bool strokeInProgress() const { return strokeInProgress_; }
  bool textBoxOpen() const { return openBox_ != nullptr; }
  EditDrawable* openTextBox() const { return openBox_; }
  const std::vector<std::unique_ptr<DrawableObjBase>>& drawables() const { return drawables_; }
  // Answers the window's cursor question for the current tool; 0 without one.
  int ApplyToolCursor();

  // From the text drawable: its box is open.
  void OnTextBoxOpened(EditDrawable* box);

  // IKeyboardClient: the open text box.
  int OnClientKeyDown(WParam key) override;
  int OnClientTextInput(const char* text) override;
  int OnClientPreedit(const char* text, int cursorByte) override;
  void OnClientKillFocus() override;
  // IHostMessageFilter: presses inside the open box, the posted end of a committed one.
  int FilterMessage(WindowHandle window,
                    std::uint32_t message,
                    WParam wparam,
                    LParam lparam) override;

 private:
  // Draws the annotations into `layer` (the control's size, transparent).
  void DrawLayer(cairo_surface_t* layer) const;
  Point Relative(int x, int y) const { return {x - rect_.left, y - rect_.top}; }
  std::unique_ptr<DrawableObjBase> MakeDrawable();
  // The host window takes the keyboard focus (an open box commits).
  void TakeHostFocus();
  void CommitTextBox();
  // Forgets the open box without committing it.
  void DropTextBox();
  void UpdateTextInput();
  void StopFiltering();
  void ReleaseCapture();

  std::vector<std::unique_ptr<DrawableObjBase>> drawables_;
  SurfacePtr layer_;  // what Paint draws the annotations into
  std::string tool_;
  bool strokeInProgress_ = false;
  std::map<std::string, int, std::less<>> cursors_;
  int textSize_ = kDefaultTextSize;
  std::uint32_t textColor_ = kDefaultTextColor;
  bool discardLast_ = false;
  EditDrawable* openBox_ = nullptr;  // the last drawable while its box is open
  bool endPending_ = false;
  UIHostWindowAdapter* filteredHost_ = nullptr;
};

}  // namespace UIControl
