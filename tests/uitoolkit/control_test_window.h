// A router with a tree and a fake window, for tests that paint controls into Cairo
// image surfaces and read pixels back (no display needed).
#pragma once

#include <cstdint>

#include "base/ref_counted.h"
#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/fake_window_system.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/ui_host_window_adapter.h"

namespace UIControl::testing {

struct Argb {
  int a, r, g, b;
  bool operator==(const Argb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Argb& p) {
  return os << "argb(" << p.a << "," << p.r << "," << p.g << "," << p.b << ")";
}

// The coordinates are not checked, so x and y must lie inside an ARGB32 image surface.
inline Argb PixelAt(cairo_surface_t* surface, int x, int y) {
  // Drawing still pending in Cairo must reach memory before the bytes are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // A pixel is one native-endian word with alpha on top: 0xFFFF0000 gives {255, 255, 0, 0}.
  // Colours stay premultiplied as stored, so half-transparent red reads as about {128, 128, 0, 0}.
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  return {static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
          static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

class ControlTestWindow : public IHostWindow {
 public:
  explicit ControlTestWindow(WindowHandle handle, int width = 200, int height = 100)
      : handle_(handle), router_(this) {
    windows.windows.insert(handle);
    windows.width = width;
    windows.height = height;
    root_ = MakeRef<LayoutControl>();
    Adopt(root_.get(), "inherite", {});
  }
  ~ControlTestWindow() override { Destroy(); }

  WindowHandle GetHwnd() const override { return handle_; }
  UIHostWindowAdapter* GetAdapter() override { return &router_; }
  UIControlBase* root() const { return root_.get(); }

  template <class T>
  RefPtr<T> Add(UIControlBase* parent, const char* rule, Rect numbers) {
    RefPtr<T> control = MakeRef<T>();
    Adopt(control.get(), rule, numbers);
    parent->AddChild(control.get());
    return control;
  }
  // Attaches the tree to the window and lays it out.
  void Start() {
    // The root goes in first, so the create and size messages already find a tree.
    router_.SetRoot(root_.get());
    Send(kWmCreate);
    // The size is read from the fake at this moment; a test that resizes later changes the fake
    // and sends its own kWmSize.
    Send(kWmSize, 0, MakeLParam(windows.width, windows.height));
  }
  bool Send(std::uint32_t message, WParam w = 0, LParam l = 0, LResult* result = nullptr) {
    LResult ignored = 0;
    return router_.ProcessWindowMessage(handle_, message, w, l, result ? result : &ignored);
  }
  // Paints the window into a fresh transparent surface.
  SurfacePtr Paint() {
    SurfacePtr target(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, windows.width, windows.height));
    CairoPtr dc(cairo_create(target.get()));
    // The Cairo context travels in wParam, so the controls draw straight into the new surface.
    Send(kWmPaint, reinterpret_cast<WParam>(dc.get()));
    return target;
  }
  void Destroy() {
    if (!destroyed_) {
      // Set before sending, so a test's own call, the destructor and any nested call together send
      // kWmDestroy once.
      destroyed_ = true;
      Send(kWmDestroy);
    }
  }

  // Declared before the router and the root, so it is built first and outlives both.
  FakeWindowSystem windows;

 private:
  void Adopt(UIControlBase* control, const char* rule, Rect numbers) {
    // The root takes id 1 in the constructor; added controls get 2, 3 and so on.
    control->SetIdentity(nextId_++, 0);
    control->SetLayout(rule, &numbers);
  }

  WindowHandle handle_;
  UIHostWindowAdapter router_;
  RefPtr<UIControlBase> root_;
  int nextId_ = 1;
  bool destroyed_ = false;
};

}  // namespace UIControl::testing
