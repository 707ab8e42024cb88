/*
 * Merges the picture stream named "cam" and a main stream into one canvas picture. OnNewSource
 * stores the latest camera picture but uses a main picture only in the call that brings it, so
 * outside kCamera mode the main stream sets the output pace. Compose builds a bottom-up 32-bit
 * picture through Draw, unless an incoming picture can go out as it is. The lock covers the stored
 * camera and layout and is released before scaling or delivery.
 */
#include "media/source_combine.h"

#include <chrono>
#include <cstring>

#include "media/picture_scaler.h"
#include "platform/debug_log.h"

namespace {

bool IsUsablePicture(const DataBuffer& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      (picture.bitCount != 24 && picture.bitCount != 32))
    return false;
  // Rows count as tightly packed: 640x360 at 32 bits needs 921600 bytes. The 64-bit product keeps
  // large sizes from wrapping at 2^32.
  return picture.data() && picture.length >= static_cast<std::uint64_t>(picture.width) *
                                                 picture.height * (picture.bitCount / 8);
}

// Scales `picture` into the area (x, y, w, h) of the canvas, given top-down; the canvas
// is bottom-up, so the area's bottom row is canvas row height − y − h.
void Draw(const DataBuffer& picture,
          std::uint8_t* canvas,
          int canvasWidth,
          int canvasHeight,
          int x,
          int y,
          int w,
          int h) {
  // An area reaching past the canvas is skipped whole, not clipped, which keeps the pointer below
  // inside the block.
  if (!IsUsablePicture(picture) || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > canvasWidth ||
      y + h > canvasHeight)
    return;
  // On a 640x360 canvas, a 160x90 area at (480, 0) starts in row 360 - 0 - 90 = 270, at byte (270
  // * 640 + 480) * 4 = 693120.
  std::uint8_t* area = canvas + (static_cast<std::size_t>(canvasHeight - y - h) * canvasWidth +
                                 static_cast<std::size_t>(x)) *
                                    4;
  ScalePicture(picture.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
               static_cast<int>(picture.bitCount / 8), area, canvasWidth * 4, w, h);
}

}  // namespace

void SourceCombine::SetLayout(const MediaRect& canvas, const MediaRect& cameraBox) {
  std::lock_guard guard(lock_);
  canvas_ = canvas;
  box_ = cameraBox;
}

void SourceCombine::ClearCamera() {
  // Declared before the guard, so the old picture is released after the unlock.
  DataBufferRef dropped;
  std::lock_guard guard(lock_);
  dropped = std::move(camera_);
}

void SourceCombine::OnNewSource(const std::string& name, DataBufferRef buffer) {
  const bool isCamera = name == "cam";
  DataBufferRef camera, main;
  MediaRect canvas, box;
  {
    std::lock_guard guard(lock_);
    if (isCamera)
      camera_ = buffer;
    else
      main = buffer;
    camera = camera_;
    canvas = canvas_;
    box = box_;
  }
  const std::int32_t mode = mode_.load();
  // In kCamera mode either stream triggers output once a camera picture is stored; otherwise a
  // camera picture just waits here for the next main picture.
  if (mode == kCamera ? !camera : (!main || isCamera))
    return;
  if (mode == kCamera && isCamera && static_cast<std::int32_t>(buffer->width) == canvas.width() &&
      static_cast<std::int32_t>(buffer->height) == canvas.height()) {
    Deliver(buffer);
    return;
  }
  if (canvas.empty() || box.empty())
    return;
  if (!camera && main && static_cast<std::int32_t>(main->width) == canvas.width() &&
      static_cast<std::int32_t>(main->height) == canvas.height()) {
    Deliver(main);
    return;
  }
  auto started = std::chrono::steady_clock::now();
  DataBufferRef picture = Compose(mode, main, camera, canvas, box);
  if (!picture)
    return;
  DataBufferRef second;
  if (mode == kDesktop) {
    // Receivers share the first buffer, so another timestamp needs a separate copy, made before
    // the move below gives the picture away: 500 is followed by 501.
    second = MakeRef<DataBuffer>(picture->data(), picture->length);
    second->CopyFormatFrom(*picture);
    second->timestamp = picture->timestamp + 1;
  }
  Deliver(std::move(picture));
  if (second && second->data())
    Deliver(std::move(second));
  auto spent = std::chrono::steady_clock::now() - started;
  platform::DebugLog(
      "Lumivox", "SourceCombine::OnNewSource t=%lld",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
}

DataBufferRef SourceCombine::Compose(std::int32_t mode,
                                     const DataBufferRef& main,
                                     const DataBufferRef& camera,
                                     const MediaRect& canvas,
                                     const MediaRect& box) {
  const int width = canvas.width();
  const int height = canvas.height();
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  DataBufferRef picture = MakeRef<DataBuffer>();
  picture->Allocate(size);
  if (!picture->data())
    return nullptr;
  // Every mode draws a picture over the whole canvas, unless that picture is unusable:
  // then the canvas shows black rather than stale memory.
  const DataBuffer* full = mode == kCamera ? camera.get() : main.get();
  if (!full || !IsUsablePicture(*full))
    std::memset(picture->data(), 0, size);
  std::uint32_t timestamp = 0;
  if (mode != kCamera && main) {
    Draw(*main, picture->data(), width, height, 0, 0, width, height);
    timestamp = main->timestamp;
  }
  if (camera) {
    // 0 means no timestamp yet, so the main picture's wins unless it is 0.
    if (timestamp == 0)
      timestamp = camera->timestamp;
    if (mode == kCamera) {
      Draw(*camera, picture->data(), width, height, 0, 0, width, height);
    } else {
      const int w = box.width();
      const int h = box.height();
      // The box's left and top are offsets from the far edges and must not be positive, or Draw
      // skips the picture. On a 640-wide canvas, left -10 and right 150 give w = 160 and x = 470,
      // a 10-pixel margin.
      const int right = width - w + box.left;
      const int bottom = height - h + box.top;
      switch (corner_.load()) {
        case 1:
          Draw(*camera, picture->data(), width, height, 0, 0, w, h);
          break;
        case 2:
          Draw(*camera, picture->data(), width, height, right, 0, w, h);
          break;
        case 3:
          Draw(*camera, picture->data(), width, height, 0, bottom, w, h);
          break;
        default:
          Draw(*camera, picture->data(), width, height, right, bottom, w, h);
          break;
      }
    }
  }
  picture->type = DataType_Raw;
  picture->width = static_cast<std::uint32_t>(width);
  picture->height = static_cast<std::uint32_t>(height);
  picture->bitCount = 32;
  picture->timestamp = timestamp;
  return picture;
}
