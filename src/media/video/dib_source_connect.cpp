/*
 * Passes pictures between threads through one slot, pending_, guarded by lock_; a posted message
 * makes ShowPending empty it and offer the picture to the target.
 */
#include "media/video/dib_source_connect.h"

DibSourceConnect::DibSourceConnect()
    : window_([this](std::uint32_t id, platform::WParam, platform::LParam) -> platform::LResult {
        if (id == kWmNewPicture)
          ShowPending();
        return 0;
      }) {}

DibSourceConnect::~DibSourceConnect() = default;

void DibSourceConnect::OnNewSource(const std::string&, DataBufferRef buffer) {
  if (!buffer)
    return;
  bool wasEmpty;
  {
    std::lock_guard guard(lock_);
    wasEmpty = !pending_;
    pending_ = std::move(buffer);
  }
  // A picture still waiting already has its message posted, so three arrivals before ShowPending
  // runs post one message and show the third.
  if (wasEmpty)
    platform::PostMessage(window_.handle(), kWmNewPicture);
}

void DibSourceConnect::ShowPending() {
  DataBufferRef picture;
  {
    std::lock_guard guard(lock_);
    picture = std::move(pending_);
    pending_ = nullptr;
  }
  if (!picture || !target_)
    return;
  DibFrame frame;
  frame.type = 0;
  frame.width = static_cast<std::int32_t>(picture->width);
  frame.height = static_cast<std::int32_t>(picture->height);
  frame.bytesPerRow = static_cast<std::int32_t>(picture->width * picture->bitCount / 8);
  frame.planes = 1;
  frame.bitsPerPixel = static_cast<std::uint16_t>(picture->bitCount);
  frame.pixels = picture->data();
  // The frame only points into the picture, so shown_ keeps the earlier one unless the target
  // accepts.
  if (target_->SetFrame(frame))
    shown_ = std::move(picture);
}
