/*
 * Copies pushed bitmaps into a cairo surface and paints that surface scaled to the control. A
 * producer calls the adapter's SetFrame, which drops frames from other threads or for a hidden
 * control and hands the rest to the control, where they are converted and a repaint is requested
 * at a limited rate. Control and adapter point at each other, so SetAdapter and the adapter's
 * destructor have to clear both sides.
 */
#include "uitoolkit/dib_control.h"

#include <chrono>
#include <cstring>

namespace UIControl {
namespace {

std::int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool IsBlank(const DibFrame& f) {
  return !f.pixels || f.width <= 0 || f.height <= 0;
}

}  // namespace

DibControl::DibControl() : clock_(SteadyMilliseconds) {}

// The adapter holds a reference, so a linked control is never freed before it.
DibControl::~DibControl() = default;

void DibControl::SetAdapter(DibControlAdapter* adapter) {
  if (adapter_ == adapter)
    return;
  if (DibControlAdapter* old = adapter_) {
    adapter_ = nullptr;
    old->link_.Unregister();
    old->control_.reset();
  }
  adapter_ = adapter;
  if (!adapter)
    return;
  // An adapter feeds one control at a time: if another control still has it, that one is unlinked
  // first.
  if (DibControl* previous = adapter->control_.get(); previous && previous != this)
    previous->SetAdapter(nullptr);
  adapter->control_ = RefPtr<DibControl>(this);
  adapter->link_.Register(GetHost());
}

void DibControl::SetHost(UIHostWindowAdapter* host) {
  UIControlBase::SetHost(host);
  if (adapter_)
    adapter_->link_.Register(host);
}

bool DibControl::CopyPicture(const DibFrame& frame) {
  int bytesPerPixel = frame.bitsPerPixel / 8;
  if (bytesPerPixel != 3 && bytesPerPixel != 4)
    return false;
  int rowBytes = frame.bytesPerRow;
  if (rowBytes < frame.width * bytesPerPixel)
    return false;
  if (!picture_ || pictureWidth_ != frame.width || pictureHeight_ != frame.height) {
    picture_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height));
    if (cairo_surface_status(picture_.get()) != CAIRO_STATUS_SUCCESS) {
      picture_.reset();
      return false;
    }
    pictureWidth_ = frame.width;
    pictureHeight_ = frame.height;
  }
  // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards;
  // without them it may use stale contents.
  cairo_surface_flush(picture_.get());
  unsigned char* out = cairo_image_surface_get_data(picture_.get());
  int stride = cairo_image_surface_get_stride(picture_.get());
  for (int y = 0; y < frame.height; ++y) {
    // Bottom-up: the first row in memory is the picture's last.
    const std::uint8_t* in =
        frame.pixels + static_cast<std::size_t>(frame.height - 1 - y) * rowBytes;
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
    // Source bytes are blue, green, red, so 10 20 30 (hex) becomes 0xFF302010. A fourth byte is
    // skipped, not used as alpha.
    if (bytesPerPixel == 4) {
      for (int x = 0; x < frame.width; ++x, in += 4)
        row[x] = 0xFF000000u | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
    } else {
      for (int x = 0; x < frame.width; ++x, in += 3)
        row[x] = 0xFF000000u | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
    }
  }
  cairo_surface_mark_dirty(picture_.get());
  return true;
}

int DibControl::SetFrame(const DibFrame& frame) {
  if (IsBlank(frame) || !CopyPicture(frame)) {
    picture_.reset();
    pictureWidth_ = pictureHeight_ = 0;
  }
  std::int64_t now = clock_();
  // The first frame passes whatever the clock reads. After that the gap must exceed 100: frames at
  // 0, 40, 100 and 101 ms request repaints at 0 and 101. The picture is already replaced by then,
  // so a repaint for another reason shows the newest one.
  if (!invalidatedOnce_ || now - lastInvalidate_ > kRepaintIntervalMs) {
    invalidatedOnce_ = true;
    lastInvalidate_ = now;
    Invalidate();
  }
  return 1;
}

void DibControl::Paint(cairo_t* dc) {
  if (!IsVisible() || !CanPaint())
    return;
  int width = rect_.Width();
  int height = rect_.Height();
  if (picture_ && width > 0 && height > 0) {
    cairo_save(dc);
    cairo_rectangle(dc, rect_.left, rect_.top, width, height);
    cairo_clip(dc);
    cairo_translate(dc, rect_.left, rect_.top);
    // A 640-pixel picture in a 320-pixel control gives a factor of 0.5. The divisors are above 0
    // whenever picture_ is set, as blank frames never reach CopyPicture.
    cairo_scale(dc, static_cast<double>(width) / pictureWidth_,
                static_cast<double>(height) / pictureHeight_);
    cairo_set_source_surface(dc, picture_.get(), 0, 0);
    // Padding repeats the border pixels, so scaling does not blend the edges with transparency.
    cairo_pattern_set_extend(cairo_get_source(dc), CAIRO_EXTEND_PAD);
    cairo_paint(dc);
    cairo_restore(dc);
  }
  PaintChildren(dc);
}

DibControlAdapter::DibControlAdapter() = default;

DibControlAdapter::~DibControlAdapter() {
  link_.Unregister();
  // The back pointer is cleared before the reference goes, because the reset below may delete the
  // control.
  if (DibControl* control = control_.get(); control && control->adapter_ == this)
    control->adapter_ = nullptr;
  control_.reset();
}

int DibControlAdapter::SetFrame(const DibFrame& frame) {
  // The thread is checked before control_ is touched, since that link belongs to the owner thread.
  if (!link_.OnOwnerThread())
    return 1;
  DibControl* control = control_.get();
  if (!control || !control->IsVisible())
    return 0;
  return control->SetFrame(frame);
}

int DibControlAdapter::FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) {
  link_.Observe(message);
  return 0;
}

void DibControlAdapter::InvalidateControl() {
  if (DibControl* control = control_.get())
    control->InvalidateWindow();
}

}  // namespace UIControl
