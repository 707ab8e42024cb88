#include "media/capture/ui_render_source.h"

#include "platform/debug_log.h"

UIRenderSource::UIRenderSource(ICaptureTimer* timer, MediaClock* clock)
    : StageControl(kRunning),
      timer_(timer ? timer : &ProcessCaptureTimer()),
      clock_(clock ? clock : &MediaClock::Instance()),
      window_([this](std::uint32_t id, platform::WParam w, platform::LParam) -> platform::LResult {
        if (id == kTick && w == kTimerValue)
          GenerateSource();
        return 0;
      }) {}

UIRenderSource::~UIRenderSource() {
  RemoveTimer();
}

void UIRenderSource::Start() {
  if (state() == kStopped)
    set_state(kRunning);
  // A second Start replaces the timer rather than adding a second one that would
  // double the picture rate and never be removed.
  RemoveTimer();
  timerId_ = timer_->AddTimer(window_.handle(), kTimerValue, kIntervalMs);
}

void UIRenderSource::Stop() {
  set_state(kStopped);
  RemoveTimer();
}

void UIRenderSource::RemoveTimer() {
  if (timerId_ != 0)
    timer_->RemoveTimer(window_.handle(), timerId_);
  timerId_ = 0;
}

void UIRenderSource::GenerateSource() {
  if (!target_)
    return;
  // The snapshot goes straight into a pooled picture, so the area's rows are copied
  // once and no new block is made per picture while the area keeps its size.
  DataBufferRef lent;
  RenderSnapshot snapshot;
  snapshot.lend = [this, &lent](std::size_t bytes) -> std::uint8_t* {
    lent = pictures_.Take(bytes);
    return lent ? lent->data() : nullptr;
  };
  if (!target_->GetSnapshot(snapshot) || snapshot.width <= 0 || snapshot.height <= 0 ||
      !snapshot.rows()) {
    return;
  }
  const std::size_t total = static_cast<std::size_t>(snapshot.bytesPerRow) * snapshot.height;
  platform::DebugLog("media/capture",
                     "UIRenderSource::GenerateSource total=%zu,bmWidthBytes=%d,w=%d,h=%d", total,
                     snapshot.bytesPerRow, snapshot.width, snapshot.height);
  DataBufferRef picture;
  if (lent && snapshot.lent == lent->data()) {
    // The rows are in the pooled picture, which holds exactly the bytes the area asked
    // for: its snapshot's size.
    picture = std::move(lent);
  } else if (snapshot.pixels) {
    picture = MakeRef<DataBuffer>();
    picture->Adopt(std::move(snapshot.pixels), total);
  } else {
    return;  // rows in a block that is not ours
  }
  picture->type = DataType_Raw;
  picture->width = static_cast<std::uint32_t>(snapshot.width);
  picture->height = static_cast<std::uint32_t>(snapshot.height);
  picture->bitCount = snapshot.bitsPerPixel;
  picture->timestamp = clock_->Elapsed();
  ++delivered_;
  Deliver(std::move(picture));
}
