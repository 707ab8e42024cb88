/*
 * Turns GTK windows into surfaces that speak window messages: GTK signals are translated into
 * message ids with packed parameters and go through Impl::Send to the handler given at
 * construction. Create() builds the widgets, connects the signals and enters the surface in the
 * handle map that FindSurface and the other lookups read; Destroy() undoes this. A handler may
 * destroy its surface in the middle of a message, so callbacks that touch widgets after a send
 * look at the Impl's pointers again. The Impl itself stays until the HostSurface object goes.
 */
#include "platform/gtk/host_surface.h"

#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/gtk/cursor_registry.h"
#include "platform/gtk/host_surface_impl.h"

namespace platform::gtk {
namespace {

// Borrowed pointers by handle; an entry lasts from Create() to Destroy().
std::map<WindowHandle, HostSurface*>& Surfaces() {
  static std::map<WindowHandle, HostSurface*> surfaces;
  return surfaces;
}

// x goes into the low 16 bits and y into the high 16. Narrowing first keeps a negative x from
// spilling into y: (-5, 10) becomes 0x000AFFFB, and the reader has to sign-extend each half.
// Values outside 16 bits wrap.
LParam PackPoint(int x, int y) {
  return static_cast<LParam>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

// GDK reports the state from just before the event. A press of button 1 therefore lacks its own
// bit and a release still has it, which the two button callbacks correct.
WParam KeyFlags(guint state) {
  WParam flags = 0;
  if (state & GDK_BUTTON1_MASK)
    flags |= 0x0001;
  if (state & GDK_SHIFT_MASK)
    flags |= 0x0004;
  if (state & GDK_CONTROL_MASK)
    flags |= 0x0008;
  return flags;
}

// The virtual-key code of a GDK key value; 0 for keys the system has no code for.
WParam VirtualKey(guint keyval) {
  // Small and capital letters share one code, so 'c' and 'C' both give 67. The other ranges count
  // from their first key in the same way: F5 is 0x70 + 4 = 0x74.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
    return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
    return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
    return '0' + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
    return 0x70 + (keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return 0x08;
    case GDK_KEY_Tab:
    // Shift+Tab arrives as this key value and has to count as Tab too; OnKeyPress tells Shift+Tab
    // apart by nothing here, only by what the handler asks itself.
    case GDK_KEY_ISO_Left_Tab:
      return 0x09;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 0x0D;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return 0x12;
    case GDK_KEY_Escape:
      return 0x1B;
    case GDK_KEY_space:
      return 0x20;
    case GDK_KEY_Page_Up:
      return 0x21;
    case GDK_KEY_Page_Down:
      return 0x22;
    case GDK_KEY_End:
      return 0x23;
    case GDK_KEY_Home:
      return 0x24;
    case GDK_KEY_Left:
      return 0x25;
    case GDK_KEY_Up:
      return 0x26;
    case GDK_KEY_Right:
      return 0x27;
    case GDK_KEY_Down:
      return 0x28;
    case GDK_KEY_Insert:
      return 0x2D;
    case GDK_KEY_Delete:
      return 0x2E;
    default:
      return 0;
  }
}

bool IsEditingWidget(GtkWidget* widget) {
  return widget && (GTK_IS_ENTRY(widget) || GTK_IS_TEXT_VIEW(widget));
}

HostSurface::Impl* ImplOf(gpointer data) {
  return static_cast<HostSurface::Impl*>(data);
}

// The handler decides from root coordinates which part of the window lies there. When it does not
// answer, the point counts as client area.
int HitTest(HostSurface::Impl* impl, int xRoot, int yRoot) {
  bool handled = false;
  LResult code = impl->Send(kWmNcHitTest, 0, PackPoint(xRoot, yRoot), &handled);
  return handled ? static_cast<int>(code) : kHtClient;
}

// Skips the work when the same named cursor is already showing. A cursor from a file in between
// has fileCursor set and forces a new one. Before the area has a GdkWindow nothing is recorded, so
// a later call tries again.
void ApplyCursor(HostSurface::Impl* impl, SurfaceCursor cursor) {
  if (!impl->area || (impl->cursorSet && impl->fileCursor == 0 && impl->cursor == cursor))
    return;
  GdkWindow* gdkWindow = gtk_widget_get_window(impl->area);
  if (!gdkWindow)
    return;
  GdkCursor* gdkCursor = gdk_cursor_new_from_name(
      gdk_window_get_display(gdkWindow), cursor == SurfaceCursor::kHand ? "pointer" : "default");
  // The GdkWindow keeps a reference of its own, so ours is dropped right after.
  gdk_window_set_cursor(gdkWindow, gdkCursor);
  if (gdkCursor)
    g_object_unref(gdkCursor);
  impl->cursor = cursor;
  impl->cursorSet = true;
  impl->fileCursor = 0;
}

// The cairo context travels in the WParam and is valid only during the send. If the handler does
// not paint, the area is filled white.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  bool handled = false;
  impl->Send(kWmPaint, reinterpret_cast<WParam>(cr), 0, &handled);
  if (!handled) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  return TRUE;
}

void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  ImplOf(data)->SendSize(allocation->width, allocation->height);
}

// Order matters here: first the move, then the hit test at the root position, then the cursor
// question that carries the hit code. If the question stays unhandled, the arrow is set.
gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  bool handled = false;
  int x = static_cast<int>(event->x);
  int y = static_cast<int>(event->y);
  impl->Send(kWmMouseMove, KeyFlags(event->state), PackPoint(x, y), &handled);
  // The move handler may have destroyed the surface, and then there is nothing left to set a
  // cursor on.
  if (!impl->window)
    return TRUE;
  // The cursor is asked after the move, so it follows the hover the move just set.
  int hit = HitTest(impl, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  handled = false;
  // The low word carries the hit code and the high word the message that led to the question.
  impl->Send(kWmSetCursor, impl->handle, static_cast<LParam>((hit & 0xFFFF) | (kWmMouseMove << 16)),
             &handled);
  if (!handled)
    ApplyCursor(impl, SurfaceCursor::kArrow);
  return TRUE;
}

// Only single presses of button 1 count. GDK reports double clicks as additional events of another
// type, which are passed by along with the other buttons.
gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
    return FALSE;
  int xRoot = static_cast<int>(event->x_root);
  int yRoot = static_cast<int>(event->y_root);
  bool handled = false;
  int hit = HitTest(impl, xRoot, yRoot);
  // The window has no decorations, so dragging starts where the handler reports a caption. The
  // message goes first; the window manager takes over the move only if the window still exists
  // afterwards.
  if (hit == kHtCaption) {
    impl->Send(kWmNcLButtonDown, static_cast<WParam>(hit), PackPoint(xRoot, yRoot), &handled);
    if (impl->window) {
      gtk_window_begin_move_drag(GTK_WINDOW(impl->window), 1, xRoot, yRoot, event->time);
    }
    return TRUE;
  }
  impl->Send(kWmLButtonDown, KeyFlags(event->state) | 0x0001,
             PackPoint(static_cast<int>(event->x), static_cast<int>(event->y)), &handled);
  return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button != 1)
    return FALSE;
  bool handled = false;
  ImplOf(data)->Send(kWmLButtonUp, KeyFlags(event->state) & ~WParam{0x0001},
                     PackPoint(static_cast<int>(event->x), static_cast<int>(event->y)), &handled);
  return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  bool handled = false;
  ImplOf(data)->Send(kWmMouseLeave, 0, 0, &handled);
  return FALSE;
}

// TRUE ends the key's handling here, FALSE lets GTK pass it on to the focused widget. The handler
// sees each key with a known code before that choice is made.
gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  // A text box of the tree is open: the input method sees the key first; what it takes
  // comes back as commit or preedit (Chinese input, dead keys, plain letters).
  if (impl->textInput && impl->im && gtk_im_context_filter_keypress(impl->im, event))
    return TRUE;
  WParam key = VirtualKey(event->keyval);
  if (key != 0) {
    bool handled = false;
    // The low word is a repeat count of 1 and the hardware key code sits above it: code 38 gives
    // 0x00260001.
    LParam info =
        static_cast<LParam>(1 | (static_cast<std::uint32_t>(event->hardware_keycode) << 16));
    impl->Send(kWmKeyDown, key, info, &handled);
  }
  if (!impl->window)
    return TRUE;
  // Tab, Enter and Escape belong to the window (focus moves, default buttons); every
  // other key also reaches a focused edit, which keeps its editing keys (caret, Delete,
  // typing). Without an edit GTK must not move the focus around by itself.
  if (key == 0x09 || key == 0x0D || key == 0x1B)
    return TRUE;
  return IsEditingWidget(gtk_window_get_focus(GTK_WINDOW(window))) ? FALSE : TRUE;
}

// The input method gets releases as well as presses, since some compositions depend on both. No
// message is sent for a release.
gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  if (impl->textInput && impl->im && gtk_im_context_filter_keypress(impl->im, event))
    return TRUE;
  return FALSE;
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  if (impl->textInput && impl->im)
    gtk_im_context_focus_in(impl->im);
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  HostSurface::Impl* impl = ImplOf(data);
  bool handled = false;
  impl->Send(kWmKillFocus, 0, 0, &handled);
  return FALSE;
}

// The text is UTF-8 and belongs to the input method, so the handler must copy it during the call.
void OnImCommit(GtkIMContext*, const gchar* text, gpointer data) {
  bool handled = false;
  ImplOf(data)->Send(kWmTextInput, reinterpret_cast<WParam>(text), 0, &handled);
}

// Sends the unfinished composition with its caret as a byte offset: for two Chinese characters of
// three bytes each and the caret after the first, the offset is 3. The string is freed after the
// send, so the handler has to copy it. An empty string means the composition is gone.
void OnImPreeditChanged(GtkIMContext* im, gpointer data) {
  gchar* text = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
  const char* preedit = text ? text : "";
  // The input method counts characters; the message speaks bytes.
  const char* at = g_utf8_offset_to_pointer(preedit, std::max(0, cursor));
  bool handled = false;
  ImplOf(data)->Send(kWmPreedit, reinterpret_cast<WParam>(preedit),
                     static_cast<LParam>(at - preedit), &handled);
  g_free(text);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // A close request of the window manager never destroys the window by itself: the
  // window's owner decides.
  bool handled = false;
  ImplOf(data)->Send(kWmClose, 0, 0, &handled);
  return TRUE;
}

void OnShow(GtkWidget*, gpointer data) {
  bool handled = false;
  ImplOf(data)->Send(kWmShowWindow, 1, 0, &handled);
}

void OnHide(GtkWidget*, gpointer data) {
  bool handled = false;
  ImplOf(data)->Send(kWmShowWindow, 0, 0, &handled);
}

// Only notes the state for IsMinimized(); no message goes out.
gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  ImplOf(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// The X server went away (ended, or the connection broke). Nothing can be drawn or
// read any more and Xlib ends the process after this returns; GDK's own handler says so
// only through GLib's log, which goes nowhere unless debugging. One line on standard
// error tells the teacher (or the course list's log) why the window vanished.
int OnXConnectionLost(Display* display) {
  char line[256];
  int length = std::snprintf(line, sizeof line,
                             "veltrano: the connection to the X server was lost (display %s); "
                             "the program ends\n",
                             display ? DisplayString(display) : "?");
  // snprintf returns the length the full text would have had, so it is capped at the 255
  // characters that fit before the terminator.
  if (length > 0 &&
      write(STDERR_FILENO, line, std::min<std::size_t>(length, sizeof line - 1)) < 0) {
    // Nowhere left to say it.
  }
  // Leaves without exit handlers or static destructors, which could still reach for the dead
  // display.
  _exit(1);
}

}  // namespace

// The lambda runs once and its result is kept, failure included: after a failed start later calls
// return false without trying again.
bool InitGtk() {
  static bool ok = [] {
    if (!gtk_init_check(nullptr, nullptr))
      return false;
    // After GTK, which installs its own handler when it opens the display. Only an X
    // display has that handler; on Wayland GDK itself ends the process with a line of
    // its own when the compositor goes away.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
      XSetIOErrorHandler(OnXConnectionLost);
    // An edit selects its text when the program asks (SelectAll), not whenever it gets
    // the focus.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    return true;
  }();
  return ok;
}

// `handled` is cleared before the call, so a handler only has to set it when it takes the message.
// `handled` must not be null.
LResult HostSurface::Impl::Send(std::uint32_t message,
                                WParam wparam,
                                LParam lparam,
                                bool* handled) {
  *handled = false;
  if (!handler)
    return 0;
  return handler(message, wparam, lparam, handled);
}

// Both Resize() and GTK's size-allocate end here, and only a real change is passed on. The new
// size is stored before the send, so a handler that causes the same size again does not get a
// second message.
void HostSurface::Impl::SendSize(int w, int h) {
  if (w == lastSentWidth && h == lastSentHeight)
    return;
  lastSentWidth = w;
  lastSentHeight = h;
  width = w;
  height = h;
  bool handled = false;
  Send(kWmSize, 0, PackPoint(w, h), &handled);
}

HostSurface::HostSurface(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->handler = std::move(handler);
}

// kWmDestroy still reaches the handler here, because the Impl is released only after this body.
HostSurface::~HostSurface() {
  Destroy();
}

// Gives kNoWindow when a window already exists or GTK cannot start. The window stays hidden until
// Show().
WindowHandle HostSurface::Create(SurfaceKind kind,
                                 WindowHandle owner,
                                 int width,
                                 int height,
                                 const std::string& title) {
  if (impl_->window || !InitGtk())
    return kNoWindow;
  Impl* impl = impl_.get();
  // The handle comes from a MessageWindow whose messages reach the same handler as the GTK
  // signals. Capturing the raw Impl works because the Impl owns this target.
  impl->target = std::make_unique<MessageWindow>([impl](std::uint32_t id, WParam w, LParam l) {
    bool handled = false;
    return impl->Send(id, w, l, &handled);
  });
  impl->handle = impl->target->handle();
  impl->width = width;
  impl->height = height;

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_title(window, title.c_str());
  // The fixed container holds the drawing area at its origin and is what SurfaceContainer() hands
  // out.
  impl->fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(impl->window), impl->fixed);
  impl->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(impl->area, width, height);
  // A drawing area gets no pointer events unless they are asked for.
  gtk_widget_add_events(impl->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                        GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                        GDK_ENTER_NOTIFY_MASK);
  gtk_fixed_put(GTK_FIXED(impl->fixed), impl->area, 0, 0);
  gtk_widget_set_can_focus(impl->window, TRUE);

  // Each connection carries the Impl as its data; Destroy() relies on that to disconnect them all
  // at once.
  g_signal_connect(impl->area, "draw", G_CALLBACK(OnDraw), impl);
  g_signal_connect(impl->area, "size-allocate", G_CALLBACK(OnSizeAllocate), impl);
  g_signal_connect(impl->area, "motion-notify-event", G_CALLBACK(OnMotion), impl);
  g_signal_connect(impl->area, "button-press-event", G_CALLBACK(OnButtonPress), impl);
  g_signal_connect(impl->area, "button-release-event", G_CALLBACK(OnButtonRelease), impl);
  g_signal_connect(impl->area, "leave-notify-event", G_CALLBACK(OnLeave), impl);
  g_signal_connect(impl->window, "key-press-event", G_CALLBACK(OnKeyPress), impl);
  g_signal_connect(impl->window, "key-release-event", G_CALLBACK(OnKeyRelease), impl);
  g_signal_connect(impl->window, "focus-in-event", G_CALLBACK(OnFocusIn), impl);
  g_signal_connect(impl->window, "focus-out-event", G_CALLBACK(OnFocusOut), impl);
  impl->im = gtk_im_multicontext_new();
  g_signal_connect(impl->im, "commit", G_CALLBACK(OnImCommit), impl);
  g_signal_connect(impl->im, "preedit-changed", G_CALLBACK(OnImPreeditChanged), impl);
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(OnDelete), impl);
  g_signal_connect(impl->window, "show", G_CALLBACK(OnShow), impl);
  g_signal_connect(impl->window, "hide", G_CALLBACK(OnHide), impl);
  g_signal_connect(impl->window, "window-state-event", G_CALLBACK(OnWindowState), impl);

  if (kind == SurfaceKind::kDialog) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
  }
  // An unknown owner gives null and leaves the window without a parent.
  if (GtkWidget* ownerWindow = SurfaceWindow(owner))
    gtk_window_set_transient_for(window, GTK_WINDOW(ownerWindow));
  gtk_widget_show(impl->fixed);
  gtk_widget_show(impl->area);

  // Entered before the first message, so a handler can already look the surface up by its handle.
  Surfaces()[impl->handle] = this;
  bool handled = false;
  impl->Send(kind == SurfaceKind::kDialog ? kWmInitDialog : kWmCreate, 0, 0, &handled);
  // The creation handler may have destroyed the surface. Otherwise it learns its size now, and a
  // later allocation of the same size is dropped by SendSize.
  if (impl->window)
    impl->SendSize(width, height);
  return impl->handle;
}

// kWmDestroy goes out first, while the widgets exist and the handle can still be found. After that
// the pointers are cleared and the signals cut, and only then is the window destroyed. Without
// this order the "hide" that destruction brings would reach the handler of a surface already gone.
// Does nothing when there is no window.
void HostSurface::Destroy() {
  Impl* impl = impl_.get();
  if (!impl->window)
    return;
  bool handled = false;
  impl->Send(kWmDestroy, 0, 0, &handled);
  Surfaces().erase(impl->handle);
  GtkWidget* window = impl->window;
  impl->window = nullptr;
  impl->fixed = nullptr;
  impl->area = nullptr;
  g_signal_handlers_disconnect_by_data(window, impl);
  if (GtkIMContext* im = impl->im) {
    impl->im = nullptr;
    impl->textInput = false;
    g_signal_handlers_disconnect_by_data(im, impl);
    // The input method lets go of the GdkWindow before gtk_widget_destroy takes it away.
    gtk_im_context_set_client_window(im, nullptr);
    g_object_unref(im);
  }
  gtk_widget_destroy(window);
  impl->target.reset();
}

WindowHandle HostSurface::handle() const {
  return impl_->handle;
}

bool HostSurface::exists() const {
  return impl_->window != nullptr;
}

void HostSurface::Show() {
  if (!impl_->window)
    return;
  // A window opens with its own focus, as the system's windows do; GTK would hand it to
  // the first edit, which would then lose its cue text before anybody typed.
  bool hadFocus = gtk_window_get_focus(GTK_WINDOW(impl_->window)) != nullptr;
  gtk_widget_show(impl_->window);
  // An edit that was given the focus before showing keeps it.
  if (!hadFocus)
    gtk_window_set_focus(GTK_WINDOW(impl_->window), nullptr);
}

void HostSurface::Hide() {
  if (impl_->window)
    gtk_widget_hide(impl_->window);
}

bool HostSurface::IsVisible() const {
  return impl_->window && gtk_widget_get_visible(impl_->window);
}

void HostSurface::Minimize() {
  if (impl_->window)
    gtk_window_iconify(GTK_WINDOW(impl_->window));
}

// This is the state last reported by the window manager, so it can lag behind a call to
// Minimize().
bool HostSurface::IsMinimized() const {
  return impl_->minimized;
}

void HostSurface::Present() {
  if (impl_->window)
    gtk_window_present(GTK_WINDOW(impl_->window));
}

void HostSurface::SetTitle(const std::string& title) {
  if (impl_->window)
    gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str());
}

std::string HostSurface::Title() const {
  if (!impl_->window)
    return {};
  const char* title = gtk_window_get_title(GTK_WINDOW(impl_->window));
  return title ? title : "";
}

void HostSurface::Move(int x, int y) {
  if (impl_->window)
    gtk_window_move(GTK_WINDOW(impl_->window), x, y);
}

// A window that is not resizable takes its size from its content, so the area's size request is
// what changes it. The handler hears of the new size at once, without waiting for GTK's
// allocation.
void HostSurface::Resize(int width, int height) {
  if (!impl_->window)
    return;
  gtk_widget_set_size_request(impl_->area, width, height);
  gtk_window_resize(GTK_WINDOW(impl_->window), width, height);
  impl_->SendSize(width, height);
}

// The size is the last one recorded. The position is the screen origin of the drawing area once
// that is mapped, and before that the one GTK holds for the window.
SurfaceFrame HostSurface::Frame() const {
  SurfaceFrame frame;
  frame.width = impl_->width;
  frame.height = impl_->height;
  if (!impl_->window)
    return frame;
  GdkWindow* gdkWindow = impl_->area ? gtk_widget_get_window(impl_->area) : nullptr;
  if (gdkWindow && gtk_widget_get_mapped(impl_->area))
    gdk_window_get_origin(gdkWindow, &frame.x, &frame.y);
  else
    gtk_window_get_position(GTK_WINDOW(impl_->window), &frame.x, &frame.y);
  return frame;
}

// A hidden or minimized owner counts as none. The size used is the recorded one, so a Resize()
// just before is already taken into account.
void HostSurface::Center(WindowHandle owner) {
  if (!impl_->window)
    return;
  int width = impl_->width;
  int height = impl_->height;
  HostSurface* ownerSurface = FindSurface(owner);
  // A Wayland client cannot place its windows: it asks the compositor to center the
  // window over its owner (or on the screen) instead.
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(impl_->window))) {
    const bool overOwner = ownerSurface && ownerSurface->impl_->window &&
                           ownerSurface->IsVisible() && !ownerSurface->IsMinimized();
    if (overOwner)
      gtk_window_set_transient_for(GTK_WINDOW(impl_->window),
                                   GTK_WINDOW(ownerSurface->impl_->window));
    gtk_window_set_position(GTK_WINDOW(impl_->window),
                            overOwner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    return;
  }
  int x = 0;
  int y = 0;
  if (ownerSurface && ownerSurface->IsVisible() && !ownerSurface->IsMinimized()) {
    SurfaceFrame o = ownerSurface->Frame();
    // An owner at x 100 with width 800 and a window of 400 give 100 + 200 = 300.
    x = o.x + (o.width - width) / 2;
    y = o.y + (o.height - height) / 2;
  } else {
    GdkDisplay* display = gtk_widget_get_display(impl_->window);
    int wx = 0;
    int wy = 0;
    gtk_window_get_position(GTK_WINDOW(impl_->window), &wx, &wy);
    // Picks the monitor under the middle of the window, or else the primary one.
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_point(display, wx + width / 2, wy + height / 2);
    if (!monitor)
      monitor = gdk_display_get_primary_monitor(display);
    // Starting with the window's own size makes the position come out as 0, 0 when there is no
    // monitor.
    GdkRectangle area{0, 0, width, height};
    if (monitor)
      gdk_monitor_get_workarea(monitor, &area);
    x = area.x + (area.width - width) / 2;
    y = area.y + (area.height - height) / 2;
    // The max comes last so that a window larger than the work area keeps its left edge visible:
    // with an area of 1000 from 0 and a width of 1200, min gives -200 and max brings it back to 0.
    // The next line does the same for the top.
    x = std::max(area.x, std::min(x, area.x + area.width - width));
    y = std::max(area.y, std::min(y, area.y + area.height - height));
  }
  gtk_window_move(GTK_WINDOW(impl_->window), x, y);
}

// Only queues the area; painting follows later through OnDraw. Empty rectangles are ignored.
void HostSurface::Invalidate(int x, int y, int width, int height) {
  if (impl_->area && width > 0 && height > 0)
    gtk_widget_queue_draw_area(impl_->area, x, y, width, height);
}

void HostSurface::InvalidateAll() {
  if (impl_->area)
    gtk_widget_queue_draw(impl_->area);
}

void HostSurface::SetCursor(SurfaceCursor cursor) {
  ApplyCursor(impl_.get(), cursor);
}

// An unknown id changes nothing. The cursor stays owned by the registry and is not released here.
// The recorded id skips repeated calls and tells ApplyCursor that a named cursor has to be set
// anew.
void HostSurface::SetCursorFromFile(int cursorId) {
  auto it = CursorRegistry().find(cursorId);
  GdkWindow* gdkWindow = impl_->area ? gtk_widget_get_window(impl_->area) : nullptr;
  if (it == CursorRegistry().end() || !gdkWindow || impl_->fileCursor == cursorId)
    return;
  gdk_window_set_cursor(gdkWindow, it->second);
  impl_->fileCursor = cursorId;
}

void HostSurface::SetSensitive(bool sensitive) {
  if (impl_->window)
    gtk_widget_set_sensitive(impl_->window, sensitive);
}

bool HostSurface::IsSensitive() const {
  return impl_->window && gtk_widget_get_sensitive(impl_->window);
}

// Clears the focused widget inside the window, so that keys no longer go to an edit. It does not
// bring the window to the front.
void HostSurface::TakeFocus() {
  if (!impl_->window)
    return;
  gtk_window_set_focus(GTK_WINDOW(impl_->window), nullptr);
}

// Switching on again while already on only moves the caret rectangle, so this can be called at
// each caret move. The rectangle is at least 1 x 1. Switching off twice has no effect.
void HostSurface::SetTextInput(bool on, int caretX, int caretY, int caretWidth, int caretHeight) {
  Impl* impl = impl_.get();
  if (!impl->im || !impl->area)
    return;
  if (on) {
    if (!impl->textInput) {
      // The client window is set before the focus, so the input method knows which window it
      // serves when it becomes active.
      gtk_im_context_set_client_window(impl->im, gtk_widget_get_window(impl->area));
      gtk_im_context_focus_in(impl->im);
      impl->textInput = true;
    }
    GdkRectangle caret{caretX, caretY, std::max(1, caretWidth), std::max(1, caretHeight)};
    gtk_im_context_set_cursor_location(impl->im, &caret);
    return;
  }
  if (!impl->textInput)
    return;
  // Cleared before the reset, which can emit a preedit change: a handler that asks IsTextInputOn()
  // during it gets false.
  impl->textInput = false;
  // A composition left open is thrown away with the box it was meant for.
  gtk_im_context_reset(impl->im);
  gtk_im_context_focus_out(impl->im);
}

bool HostSurface::IsTextInputOn() const {
  return impl_->textInput;
}

// Timers belong to the message window, so they can be set only between Create() and Destroy(); at
// other times this and KillTimer() do nothing.
void HostSurface::SetTimer(std::uintptr_t id, std::chrono::milliseconds interval) {
  if (impl_->target)
    impl_->target->SetTimer(id, interval);
}

void HostSurface::KillTimer(std::uintptr_t id) {
  if (impl_->target)
    impl_->target->KillTimer(id);
}

// Null for a handle that was never created or is already destroyed. The pointer is borrowed.
HostSurface* FindSurface(WindowHandle window) {
  auto it = Surfaces().find(window);
  return it == Surfaces().end() ? nullptr : it->second;
}

// Asks GTK about each window in the map; kNoWindow when none of them is active, for instance while
// another program is in front.
WindowHandle ActiveSurface() {
  for (const auto& [handle, surface] : Surfaces()) {
    GtkWidget* window = surface->impl()->window;
    if (window && gtk_window_is_active(GTK_WINDOW(window)))
      return handle;
  }
  return kNoWindow;
}

GtkWidget* SurfaceContainer(WindowHandle window) {
  HostSurface* surface = FindSurface(window);
  return surface ? surface->impl()->fixed : nullptr;
}

// Null for an unknown handle, so Create() and the file dialog can pass an owner without checking
// it first.
GtkWidget* SurfaceWindow(WindowHandle window) {
  HostSurface* surface = FindSurface(window);
  return surface ? surface->impl()->window : nullptr;
}

}  // namespace platform::gtk
