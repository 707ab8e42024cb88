// RenderControl (kind 17): a container that keeps a copy of its own area of the back
// buffer every time it is painted, so the finished composition of its children (the
// page and the teacher's annotations) can go into the video. RenderControlAdapter: what
// the presentation source holds (the media side's RenderAdapter); a snapshot asked
// for on another thread is sent to the window as message 1039 and served by the UI
// thread while the asking thread waits.
//
// UI thread only, except RenderControlAdapter::GetSnapshot (any thread). The UI thread
// must never wait for a thread that may be inside GetSnapshot.
// Ownership: the adapter holds a reference on its control; the control borrows its
// adapter. Either may go first.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/capture/render_adapter.h"
#include "uitoolkit/adapter_link.h"
#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/ui_control_base.h"

namespace UIControl {

class RenderControlAdapter;

class RenderControl : public UIControlBase {
 public:
  // kWmUser + 15: wparam the control, lparam the RenderSnapshot* to fill.
  static constexpr std::uint32_t kWmSnapshot = kWmUser + 15;

  RenderControl() = default;
  ~RenderControl() override;

  void SetAdapter(RenderControlAdapter* adapter);
  RenderControlAdapter* GetAdapter() const { return adapter_; }

  // The last painted picture of the control's area: bottom-up rows of 32-bit BGRA,
  // in the block `out.lend` gives, else in a new block that `out` owns. 0 (out
  // untouched) before the first paint or when memory runs out.
  int TakeSnapshot(RenderSnapshot& out) const;

  void SetHost(UIHostWindowAdapter* host) override;
  void Paint(cairo_t* dc) override;
  int OnWindowAttached(WindowHandle window) override;

 private:
  friend class RenderControlAdapter;

  SurfacePtr snapshot_;
  RenderControlAdapter* adapter_ = nullptr;
};

class RenderControlAdapter : public RenderAdapter, public IHostMessageFilter {
 public:
  // Construct on the UI thread.
  RenderControlAdapter();
  ~RenderControlAdapter() override;

  RenderControl* GetControl() const { return control_.get(); }
  // On the adapter's thread: the control's snapshot. Elsewhere: message 1039 to the
  // control's window, waiting until the UI thread has served it. 0 without a control,
  // before the first paint, or when the window is gone.
  int GetSnapshot(RenderSnapshot& out) override;
  int FilterMessage(WindowHandle window, std::uint32_t message, WParam, LParam) override;

 private:
  friend class RenderControl;
  void Link(RenderControl* control);
  void SetWindow(WindowHandle window);

  RefPtr<RenderControl> control_;
  AdapterLink link_{this};
  // What a foreign thread needs to address the request; written on the UI thread.
  std::mutex lock_;
  RenderControl* target_ = nullptr;
  WindowHandle window_ = 0;
};

}  // namespace UIControl
