#include "media/video/source_combine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "media/video/picture_scaler.h"
#include "platform/debug_log.h"

namespace {

// The rows of a picture given as a DataBuffer.
PictureRows RowsOf(const DataBuffer& picture) {
  PictureRows rows;
  rows.bottom = picture.data();
  rows.stride = static_cast<std::ptrdiff_t>(picture.width) * (picture.bitCount / 8);
  rows.width = picture.width;
  rows.height = picture.height;
  rows.bitCount = picture.bitCount;
  rows.timestamp = picture.timestamp;
  return rows;
}

bool IsUsablePicture(const DataBuffer& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      (picture.bitCount != 24 && picture.bitCount != 32))
    return false;
  return picture.data() && picture.length >= static_cast<std::uint64_t>(picture.width) *
                                                 picture.height * (picture.bitCount / 8);
}

bool IsUsablePicture(const PictureRows& picture) {
  return (picture.bottom || (picture.readBand && picture.bandRows > 0)) && picture.width > 0 &&
         picture.height > 0 && (picture.bitCount == 24 || picture.bitCount == 32);
}

// A picture lent band by band, drawn into the area whose top row starts at `areaTop`.
// A whole-factor shrink of 32-bit rows is done band by band as the rows come (each
// target row averages its own source rows only); any other scale gathers the picture
// first, into `gather`'s block. False when a band could not be read.
bool DrawBands(const PictureRows& picture,
               std::uint8_t* areaTop,
               std::ptrdiff_t canvasStride,
               int w,
               int h,
               SourceCombine::GatherRows& gather) {
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  const int bytesPerPixel = static_cast<int>(picture.bitCount / 8);
  if (bytesPerPixel == 4 && (width != w || height != h) && width % w == 0 && height % h == 0 &&
      (width / w) * (height / h) <= 255) {
    const int fy = height / h;
    const int rowsPerBand = std::max(1, picture.bandRows / fy);
    for (int row = 0; row < h; row += rowsPerBand) {
      const int rows = std::min(rowsPerBand, h - row);
      std::ptrdiff_t stride = 0;
      const std::uint8_t* band = picture.readBand(row * fy, rows * fy, stride);
      if (!band)
        return false;
      // Downwards in the picture is towards the start of the bottom-up canvas.
      BoxShrinkBgrx(band, stride, width, rows * fy, areaTop - canvasStride * row,
                    static_cast<int>(-canvasStride), w, rows);
    }
    return true;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
  // Every row is written below, so a block kept from an earlier picture of this size
  // is used as it is; another size gets a block of its own.
  std::lock_guard hold(gather.lock);
  std::vector<std::uint8_t>& whole = gather.rows;
  if (whole.size() != rowBytes * height)
    std::vector<std::uint8_t>(rowBytes * height).swap(whole);
  for (int first = 0; first < height; first += picture.bandRows) {
    const int count = std::min(picture.bandRows, height - first);
    std::ptrdiff_t stride = 0;
    const std::uint8_t* band = picture.readBand(first, count, stride);
    if (!band)
      return false;
    for (int r = 0; r < count; ++r)
      std::memcpy(&whole[rowBytes * static_cast<std::size_t>(height - 1 - first - r)],
                  band + stride * r, rowBytes);
  }
  ScalePictureRows(whole.data(), static_cast<std::ptrdiff_t>(rowBytes), width, height,
                   bytesPerPixel, areaTop - canvasStride * (h - 1), static_cast<int>(canvasStride),
                   w, h);
  return true;
}

bool SameRect(const MediaRect& a, const MediaRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The area (x, y, w, h) of the canvas, given top-down, as the start of its bottom row:
// the canvas is bottom-up, so that is canvas row height − y − h. Null when the area is
// empty or does not lie within the canvas.
std::uint8_t*
AreaOf(std::uint8_t* canvas, int canvasWidth, int canvasHeight, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > canvasWidth || y + h > canvasHeight)
    return nullptr;
  return canvas + (static_cast<std::size_t>(canvasHeight - y - h) * canvasWidth +
                   static_cast<std::size_t>(x)) *
                      4;
}

// Scales a picture whose rows are in memory into the area starting at `area`.
void DrawHeld(const PictureRows& picture, std::uint8_t* area, int canvasWidth, int w, int h) {
  ScalePictureRows(picture.bottom, picture.stride, static_cast<int>(picture.width),
                   static_cast<int>(picture.height), static_cast<int>(picture.bitCount / 8), area,
                   canvasWidth * 4, w, h);
}

// Scales `picture`, in memory or lent band by band, into the area (x, y, w, h) of the
// canvas. False only when a lent picture's rows could not be read.
bool Draw(const PictureRows& picture,
          std::uint8_t* canvas,
          int canvasWidth,
          int canvasHeight,
          int x,
          int y,
          int w,
          int h,
          SourceCombine::GatherRows& gather) {
  std::uint8_t* area = AreaOf(canvas, canvasWidth, canvasHeight, x, y, w, h);
  if (!IsUsablePicture(picture) || !area)
    return true;
  if (!picture.bottom) {
    const std::ptrdiff_t canvasStride = static_cast<std::ptrdiff_t>(canvasWidth) * 4;
    return DrawBands(picture, area + canvasStride * (h - 1), canvasStride, w, h, gather);
  }
  DrawHeld(picture, area, canvasWidth, w, h);
  return true;
}

// The same for a picture held in a buffer: its rows are in memory, never gathered.
void Draw(const DataBuffer& picture,
          std::uint8_t* canvas,
          int canvasWidth,
          int canvasHeight,
          int x,
          int y,
          int w,
          int h) {
  std::uint8_t* area = AreaOf(canvas, canvasWidth, canvasHeight, x, y, w, h);
  if (IsUsablePicture(picture) && area)
    DrawHeld(RowsOf(picture), area, canvasWidth, w, h);
}

}  // namespace

void SourceCombine::SetLayout(const MediaRect& canvas, const MediaRect& cameraBox) {
  std::lock_guard guard(lock_);
  canvas_ = canvas;
  box_ = cameraBox;
}

void SourceCombine::ClearCamera() {
  DataBufferRef dropped;
  std::lock_guard guard(lock_);
  dropped = std::move(camera_);
}

void SourceCombine::OnNewSource(const std::string& name, DataBufferRef buffer) {
  if (name == "cam") {
    OnCamera(std::move(buffer));
    return;
  }
  if (!buffer)
    return;
  // An unusable picture is drawn as nothing (black), so a broken source shows as a
  // black stream rather than garbage; the rows only describe the buffer's block when it
  // really holds the picture.
  PictureRows main = RowsOf(*buffer);
  if (!IsUsablePicture(*buffer))
    main.bottom = nullptr;
  OnMain(&main, buffer);
}

void SourceCombine::OnNewPictureRows(const std::string& name, const PictureRows& picture) {
  if (name == "cam") {
    // Cameras hand over buffers; a lent camera picture is kept as a copy of its rows.
    if (!IsUsablePicture(picture))
      return;
    const int bytesPerPixel = static_cast<int>(picture.bitCount / 8);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * bytesPerPixel;
    DataBufferRef copy = MakeRef<DataBuffer>();
    copy->Allocate(rowBytes * picture.height);
    if (!copy->data())
      return;
    // Drawn at its own size (a plain copy of the rows) into the bottom-up buffer.
    PictureRows same = picture;
    if (bytesPerPixel == 4) {
      const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
      if (!Draw(same, copy->data(), width, height, 0, 0, width, height, gather_))
        return;
    } else if (picture.bottom) {
      for (std::uint32_t row = 0; row < picture.height; ++row)
        std::memcpy(copy->data() + rowBytes * row, picture.bottom + picture.stride * row, rowBytes);
    } else {
      return;  // 24-bit rows lent band by band: no source lends those
    }
    copy->type = DataType_Raw;
    copy->width = picture.width;
    copy->height = picture.height;
    copy->bitCount = picture.bitCount;
    copy->timestamp = picture.timestamp;
    OnCamera(std::move(copy));
    return;
  }
  OnMain(&picture, nullptr);
}

void SourceCombine::OnCamera(DataBufferRef buffer) {
  DataBufferRef camera;
  MediaRect canvas, box;
  {
    std::lock_guard guard(lock_);
    camera_ = buffer;
    camera = camera_;
    canvas = canvas_;
    box = box_;
  }
  const std::int32_t mode = mode_.load();
  // Outside camera mode only main pictures are composed.
  if (mode != kCamera || !camera)
    return;
  if (static_cast<std::int32_t>(camera->width) == canvas.width() &&
      static_cast<std::int32_t>(camera->height) == canvas.height()) {
    Deliver(camera);
    return;
  }
  if (canvas.empty() || box.empty())
    return;
  Composite settings;
  settings.mode = mode;
  settings.corner = corner_.load();
  settings.canvas = canvas;
  settings.box = box;
  ComposeAndDeliver(nullptr, camera, settings);
}

SourceCombine::Composite SourceCombine::CurrentSettings(std::uint32_t timestamp,
                                                        DataBufferRef& camera) {
  DataBufferRef stale;  // let go of after the lock
  std::lock_guard guard(lock_);
  Composite settings;
  settings.mode = mode_.load();
  settings.corner = corner_.load();
  if (camera_ && settings.mode != kCamera && timestamp >= camera_->timestamp &&
      timestamp - camera_->timestamp > kCameraStaleMs) {
    stale = std::move(camera_);
  }
  camera = camera_;
  settings.canvas = canvas_;
  settings.box = box_;
  settings.cameraDrawn = camera && settings.mode != kCamera && IsUsablePicture(*camera);
  return settings;
}

void SourceCombine::OnMain(const PictureRows* main, const DataBufferRef& buffer) {
  DataBufferRef camera;
  Composite made = CurrentSettings(main ? main->timestamp : 0, camera);
  if (main) {
    made.mainWidth = main->width;
    made.mainHeight = main->height;
  }
  const MainPicture picture{main, nullptr, main ? main->timestamp : 0};
  DataBufferRef delivered = ComposeMain(picture, buffer, camera, made);
  // Only a composite of a lent picture can be told "unchanged" later.
  if (buffer || made.mode == kCamera || !delivered)
    made = Composite{};
  else
    made.picture = std::move(delivered);
  std::lock_guard guard(lock_);
  std::swap(last_, made);
}

bool SourceCombine::OnPictureUnchanged(const std::string& name, std::uint32_t timestamp) {
  if (name == "cam")
    return false;
  DataBufferRef camera;
  Composite made = CurrentSettings(timestamp, camera);
  Composite last;
  {
    std::lock_guard guard(lock_);
    last = last_;
  }
  // The box must show the main picture again where a camera was drawn: that needs it.
  if (!last.picture || made.mode != last.mode || made.corner != last.corner ||
      !SameRect(made.canvas, last.canvas) || !SameRect(made.box, last.box) ||
      (last.cameraDrawn && !made.cameraDrawn))
    return false;
  made.mainWidth = last.mainWidth;
  made.mainHeight = last.mainHeight;
  const MainPicture picture{nullptr, last.picture.get(), timestamp};
  made.picture = ComposeMain(picture, nullptr, camera, made);
  if (!made.picture)
    return false;
  std::lock_guard guard(lock_);
  std::swap(last_, made);
  return true;
}

DataBufferRef SourceCombine::ComposeMain(const MainPicture& main,
                                         const DataBufferRef& buffer,
                                         const DataBufferRef& camera,
                                         const Composite& settings) {
  const std::int32_t mode = settings.mode;
  const MediaRect& canvas = settings.canvas;
  const MediaRect& box = settings.box;
  const bool hasMain = main.rows || main.previous;
  if (mode == kCamera ? !camera : !hasMain)
    return nullptr;
  if (canvas.empty() || box.empty())
    return nullptr;
  if (!camera && static_cast<std::int32_t>(settings.mainWidth) == canvas.width() &&
      static_cast<std::int32_t>(settings.mainHeight) == canvas.height()) {
    // Already the stream's size: handed on as it is (a lent picture as a copy).
    if (buffer) {
      Deliver(buffer);
      return buffer;
    }
    DataBufferRef copy = Compose(&main, nullptr, settings);
    if (!copy)
      return nullptr;
    DataBufferRef delivered = copy;
    Deliver(std::move(copy));
    return delivered;
  }
  return ComposeAndDeliver(mode == kCamera ? nullptr : &main, camera, settings);
}

DataBufferRef SourceCombine::ComposeAndDeliver(const MainPicture* main,
                                               const DataBufferRef& camera,
                                               const Composite& settings) {
  auto started = std::chrono::steady_clock::now();
  DataBufferRef picture = Compose(main, camera, settings);
  if (!picture)
    return nullptr;
  DataBufferRef second;
  if (settings.mode == kDesktop) {
    second = pictures_.Take(picture->length);
    if (second) {
      std::memcpy(second->data(), picture->data(), picture->length);
      second->CopyFormatFrom(*picture);
      second->timestamp = picture->timestamp + 1;
    }
  }
  DataBufferRef last = second ? second : picture;
  Deliver(std::move(picture));
  if (second)
    Deliver(std::move(second));
  auto spent = std::chrono::steady_clock::now() - started;
  platform::DebugLog(
      "media/video", "SourceCombine::OnNewSource t=%lld",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
  return last;
}

DataBufferRef SourceCombine::Compose(const MainPicture* main,
                                     const DataBufferRef& camera,
                                     const Composite& settings) {
  const std::int32_t mode = settings.mode;
  const MediaRect& canvas = settings.canvas;
  const MediaRect& box = settings.box;
  const int width = canvas.width();
  const int height = canvas.height();
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  DataBufferRef picture = pictures_.Take(size);
  if (!picture)
    return nullptr;
  // Every mode draws a picture over the whole canvas, unless that picture is unusable:
  // then the canvas shows black rather than stale memory.
  const bool fullUsable =
      mode == kCamera ? camera && IsUsablePicture(*camera)
                      : main && (main->previous || (main->rows && IsUsablePicture(*main->rows)));
  if (!fullUsable)
    std::memset(picture->data(), 0, size);
  std::uint32_t timestamp = 0;
  if (mode != kCamera && main) {
    if (main->previous) {
      // An earlier composite of the same canvas: its pixels as they are, the camera's
      // box drawn over again below.
      if (main->previous->length != size)
        return nullptr;
      std::memcpy(picture->data(), main->previous->data(), size);
    } else if (main->rows &&
               !Draw(*main->rows, picture->data(), width, height, 0, 0, width, height, gather_)) {
      return nullptr;  // the lent rows could not be read: no picture this time
    }
    timestamp = main->timestamp;
  }
  if (camera) {
    if (timestamp == 0)
      timestamp = camera->timestamp;
    if (mode == kCamera) {
      Draw(*camera, picture->data(), width, height, 0, 0, width, height);
    } else {
      const int w = box.width();
      const int h = box.height();
      const int right = width - w + box.left;
      const int bottom = height - h + box.top;
      switch (settings.corner) {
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
