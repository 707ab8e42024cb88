/*
 * Keeps a copy of the pixels last painted in the control's area and hands it out through an
 * adapter as bottom-up 32-bit rows. Paint refreshes the copy and TakeSnapshot reads it. On the UI
 * thread the adapter calls the control directly; another thread sends kWmSnapshot to the window
 * and waits while FilterMessage fills its buffer. lock_ guards target_ and window_, the two values
 * such a thread reads.
 */
#include "uitoolkit/render_control.h"

#include <cstring>
#include <new>

#include "platform/message_window.h"
#include "uitoolkit/kept_surface.h"

namespace UIControl {

// The adapter holds a reference, so a linked control is never freed before it.
RenderControl::~RenderControl() = default;

void RenderControl::SetAdapter(RenderControlAdapter* adapter) {
  if (adapter_ == adapter)
    return;
  if (RenderControlAdapter* old = adapter_) {
    adapter_ = nullptr;
    old->Link(nullptr);
  }
  adapter_ = adapter;
  if (!adapter)
    return;
  // An adapter serves one control at a time, so a control that still holds it lets go before the
  // new link is made.
  if (RenderControl* previous = adapter->control_.get(); previous && previous != this)
    previous->SetAdapter(nullptr);
  adapter->Link(this);
  adapter->link_.Register(GetHost());
}

void RenderControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  if (adapter_)
    adapter_->link_.Register(host);
}

int RenderControl::OnWindowAttached(WindowHandle window) {
  if (adapter_)
    adapter_->SetWindow(window);
  return 1;
}

void RenderControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  PaintChildren(dc);
  int width = rect_.Width();
  int height = rect_.Height();
  if (width <= 0 || height <= 0) {
    // Dropping the copy makes TakeSnapshot fail instead of giving out a picture of the old size.
    snapshot_.reset();
    return;
  }
  // Copy what the target holds now: the finished composition of the children.
  cairo_surface_t* target = cairo_get_target(dc);
  cairo_surface_flush(target);
  // The copy below writes every pixel, so a kept snapshot is not cleared first.
  cairo_surface_t* snapshot = KeepImageSurface(snapshot_, width, height, OnReuse::kKeepPixels);
  if (!snapshot)
    return;
  CairoPtr copy(cairo_create(snapshot));
  cairo_set_operator(copy.get(), CAIRO_OPERATOR_SOURCE);
  // The negative offset moves the control's corner to the origin: with left 100 and top 50, target
  // pixel (100, 50) lands at (0, 0).
  cairo_set_source_surface(copy.get(), target, -rect_.left, -rect_.top);
  cairo_paint(copy.get());
  cairo_surface_flush(snapshot);
}

int RenderControl::TakeSnapshot(RenderSnapshot& out) const {
  if (!snapshot_)
    return 0;
  int width = cairo_image_surface_get_width(snapshot_.get());
  int height = cairo_image_surface_get_height(snapshot_.get());
  int stride = cairo_image_surface_get_stride(snapshot_.get());
  const unsigned char* data = cairo_image_surface_get_data(snapshot_.get());
  if (!data || width <= 0 || height <= 0)
    return 0;
  int rowBytes = width * 4;
  const std::size_t total = static_cast<std::size_t>(rowBytes) * height;
  // Every byte is written below, so neither block is cleared first.
  std::uint8_t* rows = out.lend ? out.lend(total) : nullptr;
  std::unique_ptr<std::uint8_t[]> pixels;
  if (!rows) {
    pixels.reset(new (std::nothrow) std::uint8_t[total]);
    if (!pixels)
      return 0;
    rows = pixels.get();
  }
  // Cairo's 32-bit pixels are B, G, R, A in memory on little-endian machines, which is
  // the bitmap order; only the rows turn round.
  for (int y = 0; y < height; ++y) {
    // Row 0 goes last. At width 100 and height 3, a row is 400 bytes and source row 0 is written
    // at offset 800.
    std::memcpy(rows + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                data + static_cast<std::size_t>(y) * stride, rowBytes);
  }
  out.width = width;
  out.height = height;
  out.bytesPerRow = rowBytes;
  out.bitsPerPixel = 32;
  // Just one of lent and pixels is set: a lent block stays the lender's, an own block passes to
  // `out`. The test must precede the move, which empties pixels.
  out.lent = pixels ? nullptr : rows;
  out.pixels = std::move(pixels);
  return 1;
}

RenderControlAdapter::RenderControlAdapter() = default;

RenderControlAdapter::~RenderControlAdapter() {
  // Unregistering comes first, so no message is routed here during teardown. The control's pointer
  // back is cleared before Link drops the reference, which may be the last.
  link_.Unregister();
  if (RenderControl* control = control_.get(); control && control->adapter_ == this)
    control->adapter_ = nullptr;
  Link(nullptr);
}

void RenderControlAdapter::Link(RenderControl* control) {
  if (!control)
    link_.Unregister();
  // control_ is for the UI thread. Other threads use the copies below, so those change together
  // under the lock.
  control_ = RefPtr<RenderControl>(control);
  std::lock_guard<std::mutex> hold(lock_);
  target_ = control;
  window_ = control ? control->GetHwnd() : 0;
}

void RenderControlAdapter::SetWindow(WindowHandle window) {
  std::lock_guard<std::mutex> hold(lock_);
  window_ = window;
}

int RenderControlAdapter::GetSnapshot(RenderSnapshot& out) {
  if (link_.OnOwnerThread()) {
    RenderControl* control = control_.get();
    return control ? control->TakeSnapshot(out) : 0;
  }
  RenderControl* target = nullptr;
  WindowHandle window = 0;
  {
    // The lock covers just the copying. Held across SendMessage it could deadlock, since the UI
    // thread takes it in SetWindow and Link. The target is used here as an address to compare and
    // is not dereferenced.
    std::lock_guard<std::mutex> hold(lock_);
    target = target_;
    window = window_;
  }
  if (!target || !window)
    return 0;
  // The UI thread fills `out` inside FilterMessage while this thread waits.
  platform::SendMessage(window, RenderControl::kWmSnapshot, reinterpret_cast<WParam>(target),
                        reinterpret_cast<LParam>(&out));
  return out.rows() ? 1 : 0;
}

int RenderControlAdapter::FilterMessage(WindowHandle,
                                        std::uint32_t message,
                                        WParam wparam,
                                        LParam lparam) {
  link_.Observe(message);
  // With the window cleared, later requests from other threads return 0 without sending.
  if (message == kWmDestroy)
    SetWindow(0);
  if (message != RenderControl::kWmSnapshot || !control_ ||
      wparam != reinterpret_cast<WParam>(control_.get()))
    return 0;
  control_->TakeSnapshot(*reinterpret_cast<RenderSnapshot*>(lparam));
  return 1;
}

}  // namespace UIControl
