// DibControl (kind 18): shows pictures that a producer pushes in as bottom-up bitmaps
// (the camera previews), stretched to its rectangle without keeping the aspect ratio,
// its children on top. DibControlAdapter: what the producer holds (the media side's
// DibAdapter); it passes frames on only on the thread that made it.
//
// UI thread only (the adapter's SetFrame may be called anywhere and ignores foreign
// threads). The control copies each frame into a surface of its own, so it never
// reads the producer's memory after SetFrame returns. It repaints at most once per
// 100 ms; frames in between are kept and shown at the next repaint.
//
// Ownership: the adapter holds a reference on its control; the control borrows its
// adapter. Either may go first.
#pragma once

#include <cstdint>
#include <functional>

#include "media/video/dib_adapter.h"
#include "uitoolkit/adapter_link.h"
#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/ui_control_base.h"

namespace UIControl {

class DibControlAdapter;

class DibControl : public UIControlBase {
 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;
  static constexpr std::int64_t kRepaintIntervalMs = 100;

  DibControl();
  ~DibControl() override;

  // Tests drive time with their own clock.
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // Links the adapter both ways and registers it with the window's router once a host
  // is known. Null unlinks.
  void SetAdapter(DibControlAdapter* adapter);
  DibControlAdapter* GetAdapter() const { return adapter_; }

  // Takes a copy of the picture (24 or 32 bits per pixel, rows bottom-up, `bytesPerRow`
  // apart). An all-zero frame (or one without pixels or size) blanks the control.
  // Repaints when more than 100 ms have passed since the last repaint. Returns 1.
  int SetFrame(const DibFrame& frame);
  // Whether a picture is shown, and its size.
  bool HasPicture() const { return picture_ != nullptr; }
  int PictureWidth() const { return pictureWidth_; }
  int PictureHeight() const { return pictureHeight_; }

  void SetHost(UIHostWindowAdapter* host) override;
  void Paint(cairo_t* dc) override;

 private:
  friend class DibControlAdapter;
  bool CopyPicture(const DibFrame& frame);

  DibControlAdapter* adapter_ = nullptr;
  Clock clock_;
  bool invalidatedOnce_ = false;
  std::int64_t lastInvalidate_ = 0;
  SurfacePtr picture_;  // reused while the frame size stays
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

class DibControlAdapter : public DibAdapter, public IHostMessageFilter {
 public:
  // Construct on the UI thread.
  DibControlAdapter();
  ~DibControlAdapter() override;

  DibControl* GetControl() const { return control_.get(); }
  // 0 without a control or while it is hidden; 1 from another thread (ignored);
  // else the control's answer.
  int SetFrame(const DibFrame& frame) override;
  int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override;
  // Repaints the control's whole window.
  void InvalidateControl();

 private:
  friend class DibControl;
  RefPtr<DibControl> control_;
  AdapterLink link_{this};
};

}  // namespace UIControl
