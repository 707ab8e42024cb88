// Picture files of the program: loading PNG, JPEG, BMP and GIF files into Cairo image
// surfaces (page pictures, downloaded lesson pictures, skins), writing the 24-bit BMP
// page files of converted presentations and the PNG page files of downloaded pictures.
//
// Pictures come from the course service too, so the loader trusts no file: it decodes
// only those four formats, and refuses a picture whose header declares more than
// kMaxPictureSide or kMaxPicturePixels before it takes any memory for the pixels.
//
// Threads: every function may be called from any thread; a Picture is owned by whoever
// holds it and may be handed between threads (it is not shared).
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Owns one reference to a Cairo image surface. Move-only; an empty Picture (a failed
// load) holds no surface and has size 0 × 0.
class Picture {
 public:
  Picture() = default;
  // Takes over one reference to `surface` (may be null).
  explicit Picture(cairo_surface_t* surface);
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  explicit operator bool() const { return surface_ != nullptr; }
  // Borrowed: valid while this Picture holds it. CAIRO_FORMAT_ARGB32 (premultiplied
  // alpha) for files with an alpha channel, CAIRO_FORMAT_RGB24 otherwise.
  cairo_surface_t* surface() const { return surface_; }
  // Hands the reference to the caller, who destroys it with cairo_surface_destroy.
  cairo_surface_t* Release();

  int width() const;
  int height() const;
  bool hasAlpha() const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

// The largest picture decoded: no side longer than kMaxPictureSide and no more than
// kMaxPicturePixels in all (64 MB as 32-bit pixels; a 4K slide has half of that). A
// page is shown at 640 × 360, so anything larger is only a way to exhaust memory.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{4096} * 4096;

// Loads a PNG, JPEG, BMP or GIF file (the first picture of an animated GIF). Empty when
// the file is missing, unreadable, of another format, damaged, or larger than the
// limits above.
Picture LoadPicture(const std::string& path);

// The same for a picture held in memory (an embedded skin, a downloaded reply body).
Picture LoadPictureFromMemory(const void* data, std::size_t size);

// Loads as LoadPicture and scales the picture to exactly `width` × `height` (stretched,
// as a page shows it), so only the small copy outlives the call. Empty as LoadPicture,
// or when the size is not positive.
Picture LoadPictureScaled(const std::string& path, int width, int height);

// Order of the rows in a pixel buffer handed to WriteBmp24.
enum class RowOrder { kTopDown, kBottomUp };

// Writes an uncompressed 24-bit BMP file (54-byte headers, no palette, rows padded to
// 4 bytes and stored bottom row first) of `width` × `height` pixels taken from `bgr`:
// 3 bytes per pixel in blue, green, red order, `stride` bytes from one row to the next,
// rows in `order`. The file is written under a temporary name and renamed into place,
// so `path` is either replaced completely or left as it was. False on any failure.
bool WriteBmp24(const std::string& path,
                int width,
                int height,
                const std::uint8_t* bgr,
                std::size_t stride,
                RowOrder order = RowOrder::kTopDown);

// Writes the picture as a 24-bit BMP as above; transparent parts are composed over
// white. False for an empty picture or on any failure.
bool WritePictureBmp24(const Picture& picture, const std::string& path);

// Writes the picture as a PNG file (with its transparency), under a temporary name
// renamed into place as WriteBmp24 does. False for an empty picture or on any failure.
bool WritePicturePng(const Picture& picture, const std::string& path);

}  // namespace platform
