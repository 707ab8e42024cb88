/*
 * Joins the host windows and the control tree to GTK surfaces. A surface hands each message to
 * HandleMessage, which offers it to the window class's OnMessage, then to the router with its
 * filters and controls, and last to DefaultMessage. In the other direction, controls reach a
 * window by its handle through the IWindowSystem installed by InitHostWindows, which
 * HostWindow::Create and HostDialog::DoModal call before they make a surface. A modal dialog runs
 * the thread's message loop again inside DoModal until EndDialog posts a quit.
 */
#include "uitoolkit/host_window.h"

#include "platform/gtk/cursor_file.h"
#include "platform/gtk/host_surface.h"
#include "platform/gtk/popup_list.h"
#include "platform/message_loop.h"
#include "uitoolkit/host_registry.h"
#include "uitoolkit/ui_control_base.h"
#include "uitoolkit/window_system.h"

namespace UIControl {

namespace gtk = platform::gtk;

namespace {

// Looks the surface up anew on each call and keeps no pointer, so a handle without a surface gives
// false or does nothing.
class SurfaceWindowSystem final : public IWindowSystem {
 public:
  bool IsWindow(WindowHandle window) override {
    gtk::HostSurface* surface = gtk::FindSurface(window);
    return surface && surface->exists();
  }
  bool IsWindowVisible(WindowHandle window) override {
    gtk::HostSurface* surface = gtk::FindSurface(window);
    return surface && surface->IsVisible();
  }
  void InvalidateRect(WindowHandle window, const Rect* area, bool) override {
    gtk::HostSurface* surface = gtk::FindSurface(window);
    if (!surface)
      return;
    if (area)
      surface->Invalidate(area->left, area->top, area->Width(), area->Height());
    else
      surface->InvalidateAll();
  }
  bool GetClientSize(WindowHandle window, int* width, int* height) override {
    gtk::HostSurface* surface = gtk::FindSurface(window);
    if (!surface || !surface->exists())
      return false;
    gtk::SurfaceFrame frame = surface->Frame();
    *width = frame.width;
    *height = frame.height;
    return true;
  }
  Point ScreenToClient(WindowHandle window, Point screen) override {
    gtk::HostSurface* surface = gtk::FindSurface(window);
    if (!surface)
      return screen;
    gtk::SurfaceFrame frame = surface->Frame();
    // With the frame at (100, 50), the screen point (130, 70) becomes (30, 20). Without a surface
    // the point comes back unchanged.
    return {screen.x - frame.x, screen.y - frame.y};
  }
  void SetFileCursor(WindowHandle window, int cursorId) override {
    if (gtk::HostSurface* surface = gtk::FindSurface(window))
      surface->SetCursorFromFile(cursorId);
  }
  void SetTextInput(WindowHandle window, bool on, const Rect& caret) override {
    if (gtk::HostSurface* surface = gtk::FindSurface(window))
      surface->SetTextInput(on, caret.left, caret.top, caret.Width(), caret.Height());
  }
  void SetCursor(WindowHandle window, CursorKind cursor) override {
    if (gtk::HostSurface* surface = gtk::FindSurface(window)) {
      surface->SetCursor(cursor == CursorKind::kHand ? gtk::SurfaceCursor::kHand
                                                     : gtk::SurfaceCursor::kArrow);
    }
  }
};

// A visible control inside a hidden parent is not shown, so the whole chain up to the root is
// checked.
bool IsShownInTree(UIControlBase* control) {
  for (UIControlBase* c = control; c; c = c->GetParent()) {
    if (!c->IsVisible())
      return false;
  }
  return true;
}

// Searches depth first, a control before its children, and returns the first match. A button that
// is disabled or hidden is passed over and the search goes on.
UIControlBase* FindCloseButton(UIControlBase* control) {
  if (!control)
    return nullptr;
  if (control->GetName() == "closebtn" && control->IsEnabled() && IsShownInTree(control))
    return control;
  for (UIControlBase* child : control->Children()) {
    if (UIControlBase* found = FindCloseButton(child))
      return found;
  }
  return nullptr;
}

}  // namespace

WindowHandle GetActiveHostWindow() {
  return gtk::ActiveSurface();
}

int LoadCursorFile(const std::string& path, Point* hotSpot) {
  gtk::CursorFileInfo info = gtk::LoadCursorFile(path);
  if (hotSpot)
    *hotSpot = {info.hotX, info.hotY};
  return info.id;
}

bool InitHostWindows() {
  // Static because the pointer handed to SetWindowSystem must stay valid after this call returns.
  static SurfaceWindowSystem system;
  if (!gtk::InitGtk())
    return false;
  if (&WindowSystem() != &system)
    SetWindowSystem(&system);
  return true;
}

HostWindowBase::HostWindowBase()
    : surface_(std::make_unique<gtk::HostSurface>(
          [this](std::uint32_t message, WParam wparam, LParam lparam, bool* handled) {
            return HandleMessage(message, wparam, lparam, handled);
          })),
      router_(this) {}

HostWindowBase::~HostWindowBase() {
  // The derived part is already gone here, so OnFinalMessage resolves to this class's version. A
  // LayeredHostWindow's listeners are therefore told only if the window was destroyed earlier.
  DestroyWindow();
}

WindowHandle HostWindowBase::GetHwnd() const {
  return surface_->exists() ? surface_->handle() : 0;
}

int HostWindowBase::AddWindowListener(const void* key, WindowListener listener) {
  if (!key || !listener)
    return 0;
  // Keys are not checked for duplicates: adding one twice gives two entries, called in the order
  // they were added.
  listeners_.emplace_back(key, std::move(listener));
  return 1;
}

// Removes just the first entry with the key, so a key added twice has to be removed twice. Returns
// 0 when none is left.
int HostWindowBase::RemoveWindowListener(const void* key) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == key) {
      listeners_.erase(it);
      return 1;
    }
  }
  return 0;
}

LResult HostWindowBase::HandleMessage(std::uint32_t message,
                                      WParam wparam,
                                      LParam lparam,
                                      bool* handled) {
  *handled = false;
  // Read before the dispatch, so the steps below use the same handle whatever OnMessage does to
  // the surface.
  WindowHandle window = surface_->handle();
  LResult result = OnMessage(message, wparam, lparam, handled);
  if (*handled)
    return result;
  // Reached only when OnMessage left the message unhandled. An override that marks kWmDestroy as
  // handled must unregister the window itself, or the table keeps a stale host.
  if (message == kWmDestroy)
    UnregisterHost(window);
  result = 0;
  if (router_.ProcessWindowMessage(window, message, wparam, lparam, &result)) {
    *handled = true;
    return result;
  }
  return DefaultMessage(message, wparam, lparam);
}

LResult HostWindowBase::OnMessage(std::uint32_t, WParam, LParam, bool*) {
  return 0;
}

LResult HostWindowBase::DefaultMessage(std::uint32_t, WParam, LParam) {
  return 0;
}

bool HostWindowBase::IsWindow() const {
  return surface_->exists();
}

void HostWindowBase::ShowWindow(bool show) {
  if (show)
    surface_->Show();
  else
    surface_->Hide();
}

bool HostWindowBase::IsWindowVisible() const {
  return surface_->IsVisible();
}

void HostWindowBase::Minimize() {
  surface_->Minimize();
}

bool HostWindowBase::IsMinimized() const {
  return surface_->IsMinimized();
}

void HostWindowBase::BringToTop() {
  surface_->Present();
}

void HostWindowBase::SetWindowText(const std::string& title) {
  surface_->SetTitle(title);
}

std::string HostWindowBase::GetWindowText() const {
  return surface_->Title();
}

Rect HostWindowBase::GetScreenRect() const {
  gtk::SurfaceFrame frame = surface_->Frame();
  return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
}

void HostWindowBase::MoveWindow(int x, int y) {
  surface_->Move(x, y);
}

void HostWindowBase::CenterWindow(WindowHandle owner) {
  surface_->Center(owner);
}

void HostWindowBase::EnableWindow(bool enabled) {
  surface_->SetSensitive(enabled);
}

bool HostWindowBase::IsWindowEnabled() const {
  return surface_->IsSensitive();
}

void HostWindowBase::SetFocus() {
  surface_->TakeFocus();
  // A text box of the tree loses the focus as a native edit would.
  router_.SetKeyboardClient(nullptr);
}

void HostWindowBase::DestroyWindow() {
  // Makes a repeated call harmless: OnFinalMessage runs once for each window created, after its
  // surface is destroyed.
  if (!surface_->exists())
    return;
  surface_->Destroy();
  OnFinalMessage();
}

void HostWindowBase::SetTimer(std::uintptr_t id, unsigned intervalMs) {
  surface_->SetTimer(id, std::chrono::milliseconds(intervalMs));
}

void HostWindowBase::KillTimer(std::uintptr_t id) {
  surface_->KillTimer(id);
}

// ---- HostWindow

WindowHandle HostWindow::Create(WindowHandle parent, const Rect& rect, const std::string& title) {
  if (!InitHostWindows())
    return 0;
  WindowHandle window =
      surface_->Create(gtk::SurfaceKind::kWindow, parent, rect.Width(), rect.Height(), title);
  if (window)
    surface_->Move(rect.left, rect.top);
  return window;
}

LResult HostWindow::OnMessage(std::uint32_t message, WParam, LParam, bool* handled) {
  // The handled flag stays false, so the router still sees the create message after the host is
  // registered.
  if (message == kWmCreate)
    RegisterHost(surface_->handle(), this);
  if (message == kWmClose) {
    // The screen's message filters see the close request first; then it is the click
    // on the close button the screen already handles, so the screen stays in charge
    // of its window's life.
    LResult result = 0;
    if (router_.ProcessWindowMessage(surface_->handle(), message, 0, 0, &result)) {
      *handled = true;
      return result;
    }
    ClickCloseControl();
    *handled = true;
  }
  return 0;
}

void HostWindow::ClickCloseControl() {
  // A control set explicitly wins; the search by name is only the fallback.
  UIControlBase* control = closeControl_ ? closeControl_ : FindCloseButton(router_.GetRoot());
  if (!control || !control->IsEnabled())
    return;
  // The click may tear down the tree that holds the control, so a reference is held across both
  // calls.
  RefPtr<UIControlBase> keep(control);
  Rect r = control->GetRect();
  int x = r.left + r.Width() / 2;
  int y = r.top + r.Height() / 2;
  // A press and release at the centre make a full click: a button spanning 100..120 by 0..20 gets
  // both at (110, 10).
  control->OnLButtonDown(kMkLButton, x, y);
  control->OnLButtonUp(0, x, y);
}

// ---- HostDialog

int HostDialog::SetTitle(const std::string& title) {
  // An empty title is refused and the old one stays. A title set before the dialog opens is stored
  // and used when DoModal creates the window.
  if (title.empty())
    return 0;
  title_ = title;
  if (surface_->exists())
    surface_->SetTitle(title);
  return 1;
}

LResult HostDialog::OnMessage(std::uint32_t message, WParam, LParam, bool* handled) {
  if (message == kWmInitDialog) {
    RegisterHost(surface_->handle(), this);
    if (centered_)
      surface_->Center(owner_);
  }
  if (message == kWmClose) {
    // A dialog ends only through EndDialog; its screen may still listen through a
    // message filter.
    LResult result = 0;
    // The filter's answer is dropped: the request counts as handled either way, so closing the
    // window does not by itself end DoModal.
    router_.ProcessWindowMessage(surface_->handle(), message, 0, 0, &result);
    *handled = true;
  }
  return 0;
}

namespace {
// Counted per thread; a dialog opened from another dialog raises it to 2.
thread_local int t_runningDialogs = 0;
}

int HostDialog::RunningCount() {
  return t_runningDialogs;
}

// Blocks until the dialog ends and returns EndDialog's value, or -1 when it cannot start or an
// outer quit interrupts it. A caller that passes -1 to EndDialog cannot tell these apart.
int HostDialog::DoModal(WindowHandle owner) {
  platform::MessageLoop* loop = platform::MessageLoop::Current();
  if (running_ || !loop || !InitHostWindows())
    return -1;
  owner_ = owner;
  ended_ = false;
  result_ = 0;
  // An open drop-down list holds the pointer and keyboard; the box must get them.
  gtk::ClosePopupList();
  gtk::HostSurface* ownerSurface = gtk::FindSurface(owner);
  // Remembered so that an owner that was already disabled, for instance by another dialog, is not
  // enabled when this one ends.
  bool ownerWasEnabled = ownerSurface && ownerSurface->IsSensitive();
  if (!surface_->Create(gtk::SurfaceKind::kDialog, owner, size_.Width(), size_.Height(), title_)) {
    return -1;
  }
  if (ownerWasEnabled)
    ownerSurface->SetSensitive(false);
  // The owner's text box loses the focus when a dialog opens over it, whether or not
  // the window manager hands the focus over at once.
  if (IHostWindow* ownerHost = FindHost(owner))
    ownerHost->GetAdapter()->SetKeyboardClient(nullptr);
  surface_->Show();
  running_ = true;
  ++t_runningDialogs;
  // EndDialog sets ended_ before it posts the quit, which is how the loop tells its own quit from
  // a foreign one. EndDialog(1) sets result_ to 1, Run returns, the loop stops and DoModal returns
  // 1.
  while (!ended_) {
    int code = loop->Run();
    if (!ended_) {
      // A quit meant for an outer loop (the program ends): close and pass it on.
      loop->PostQuit(code);
      result_ = -1;
      break;
    }
  }
  running_ = false;
  --t_runningDialogs;
  DestroyWindow();
  if (ownerWasEnabled) {
    // Looked up again because the owner may have been destroyed while the dialog ran, which would
    // leave the earlier pointer dangling.
    if ((ownerSurface = gtk::FindSurface(owner)) != nullptr) {
      ownerSurface->SetSensitive(true);
      ownerSurface->Present();
    }
  }
  return result_;
}

void HostDialog::EndDialog(int value) {
  // Only the first call counts. A second one would overwrite the result and post another quit,
  // which could end an outer loop.
  if (!running_ || ended_)
    return;
  ended_ = true;
  result_ = value;
  if (platform::MessageLoop* loop = platform::MessageLoop::Current())
    loop->PostQuit(value);
}

// ---- LayeredHostWindow

LResult LayeredHostWindow::OnMessage(std::uint32_t message,
                                     WParam wparam,
                                     LParam lparam,
                                     bool* handled) {
  // Does not return here: HostWindow::OnMessage must still see the message to register the window.
  // At 50 ms the window is redrawn about 20 times a second.
  if (message == kWmCreate)
    SetTimer(kRedrawTimer, 50);
  if (message == kWmDestroy)
    KillTimer(kRedrawTimer);
  // Takes only its own timer; other timer ids go on to the base class and the router.
  if (message == kWmTimer && wparam == kRedrawTimer) {
    surface_->InvalidateAll();
    *handled = true;
    return 0;
  }
  return HostWindow::OnMessage(message, wparam, lparam, handled);
}

void LayeredHostWindow::OnFinalMessage() {
  WindowHandle window = surface_->handle();
  // Iterates over a copy, so a listener may remove itself during the call without breaking the
  // loop. One removed by an earlier listener is still called this time.
  auto listeners = listeners_;
  for (auto& entry : listeners)
    entry.second(window);
}

}  // namespace UIControl
