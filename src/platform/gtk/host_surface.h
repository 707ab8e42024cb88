// HostSurface: an undecorated GTK top-level window whose client area is one drawing
// surface, speaking window messages: GTK's events arrive at the handler as create,
// size, paint (wparam: the cairo_t* to draw into), show, mouse move/leave, button
// down/up, non-client button down, key down (virtual keys), set-cursor, hit test,
// close and the loss of the keyboard focus. While text input is on (SetTextInput),
// keys go through the input method first: what it commits arrives as text input, what
// it composes as preedit. It is also a message target (a MessageWindow): posted and sent messages
// and timers for its handle reach the same handler. Native child widgets (NativeEntry and friends)
// are placed over the surface. UI thread only (the thread running MessageLoop with the GLib pump);
// no GTK type crosses this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/message.h"

namespace platform::gtk {

// The messages this layer produces are those of platform/message.h.

enum class SurfaceKind { kWindow, kDialog };
enum class SurfaceCursor { kArrow, kHand };

struct SurfaceFrame {
  int x = 0;  // client area origin on the screen
  int y = 0;
  int width = 0;
  int height = 0;
};

// Opens the display once (DISPLAY must be set). False when there is no display.
bool InitGtk();

class HostSurface {
 public:
  // `*handled` false: the message had no handler (the layer's default applies).
  using Handler =
      std::function<LResult(std::uint32_t message, WParam wparam, LParam lparam, bool* handled)>;

  explicit HostSurface(Handler handler);
  ~HostSurface();  // destroys the window (sending destroy) if it still exists
  HostSurface(const HostSurface&) = delete;
  HostSurface& operator=(const HostSurface&) = delete;

  // Creates the window hidden, with a client area of width × height, and sends create
  // (or init-dialog for a dialog) and size. A dialog is modal and kept above `owner`.
  // Returns the window's handle, or kNoWindow when it cannot be created.
  WindowHandle Create(SurfaceKind kind,
                      WindowHandle owner,
                      int width,
                      int height,
                      const std::string& title);
  // Sends destroy, then destroys the window. Safe to call twice.
  void Destroy();

  WindowHandle handle() const;
  bool exists() const;

  void Show();
  void Hide();
  bool IsVisible() const;
  void Minimize();
  bool IsMinimized() const;
  // Shows, raises and activates the window.
  void Present();
  void SetTitle(const std::string& title);
  std::string Title() const;
  void Move(int x, int y);
  void Resize(int width, int height);
  SurfaceFrame Frame() const;
  // Over `owner` when it is shown and not minimised, else in the work area of the
  // monitor under the window, clamped to that area.
  void Center(WindowHandle owner);
  void Invalidate(int x, int y, int width, int height);
  void InvalidateAll();
  void SetCursor(SurfaceCursor cursor);
  // A cursor loaded with LoadCursorFile (its id); unknown ids leave the cursor alone.
  void SetCursorFromFile(int cursorId);
  void SetSensitive(bool sensitive);
  bool IsSensitive() const;
  // The window itself takes the keyboard focus (no child widget keeps it).
  void TakeFocus();
  // Text input through the input method on (a text box of the tree has the focus) or
  // off. `caret` (client coordinates: x, y, width, height) places the candidate window.
  void SetTextInput(bool on, int caretX, int caretY, int caretWidth, int caretHeight);
  bool IsTextInputOn() const;
  // Periodic timer message (0x0113, wparam = id) to this window.
  void SetTimer(std::uintptr_t id, std::chrono::milliseconds interval);
  void KillTimer(std::uintptr_t id);

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// The surface of a handle, or null (destroyed, or not a surface).
HostSurface* FindSurface(WindowHandle window);

// The surface that has the keyboard focus of the desktop (the active window), or
// kNoWindow when none of this process is active.
WindowHandle ActiveSurface();

}  // namespace platform::gtk
