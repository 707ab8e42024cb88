// Inside of HostSurface shared with the native child widgets of this folder (they are
// placed into the surface's fixed container). GTK types allowed here: platform only.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/host_surface.h"
#include "platform/message_window.h"

namespace platform::gtk {

struct HostSurface::Impl {
  HostSurface* self = nullptr;
  Handler handler;
  std::unique_ptr<MessageWindow> target;
  WindowHandle handle = kNoWindow;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* area = nullptr;
  int width = 0;
  int height = 0;
  int lastSentWidth = -1;
  int lastSentHeight = -1;
  bool minimized = false;
  SurfaceCursor cursor = SurfaceCursor::kArrow;
  int fileCursor = 0;  // id of a file cursor in use, 0 for none
  bool cursorSet = false;
  GtkIMContext* im = nullptr;  // owned; made with the window
  bool textInput = false;

  LResult Send(std::uint32_t message, WParam wparam, LParam lparam, bool* handled);
  void SendSize(int width, int height);
};

// The fixed container of the surface of `window`, or null.
GtkWidget* SurfaceContainer(WindowHandle window);
// The top-level GtkWindow of the surface of `window`, or null.
GtkWidget* SurfaceWindow(WindowHandle window);

}  // namespace platform::gtk
