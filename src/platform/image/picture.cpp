// Picture: the owned Cairo surface, and loading picture files through gdk-pixbuf.
#include "platform/image/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/file_util.h"

namespace platform {
namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct LoaderUnref {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

inline std::uint32_t Premultiply(std::uint32_t channel, std::uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

// Copies a pixbuf (straight RGB or RGBA, 8 bits per sample) into a new Cairo image
// surface: RGB24 without alpha, ARGB32 with the colours premultiplied by alpha.
Picture SurfaceFromPixbuf(GdkPixbuf* loaded) {
  if (!loaded)
    return {};
  // Pictures taken by cameras carry their rotation in the EXIF orientation tag.
  PixbufPtr pixbuf(gdk_pixbuf_apply_embedded_orientation(loaded));
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
    return {};
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  if (width <= 0 || height <= 0 || channels < (alpha ? 4 : 3))
    return {};

  Picture picture(
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(picture.surface()) != CAIRO_STATUS_SUCCESS)
    return {};
  cairo_surface_flush(picture.surface());
  unsigned char* target = cairo_image_surface_get_data(picture.surface());
  const int targetStride = cairo_image_surface_get_stride(picture.surface());
  const guint8* source = gdk_pixbuf_read_pixels(pixbuf.get());
  const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf.get());

  for (int y = 0; y < height; ++y) {
    const guint8* in = source + static_cast<std::size_t>(y) * sourceStride;
    auto* out =
        reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(y) * targetStride);
    for (int x = 0; x < width; ++x, in += channels) {
      std::uint32_t r = in[0], g = in[1], b = in[2];
      std::uint32_t a = 255;
      if (alpha) {
        a = in[3];
        r = Premultiply(r, a);
        g = Premultiply(g, a);
        b = Premultiply(b, a);
      }
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(picture.surface());
  return picture;
}

}  // namespace

Picture::Picture(cairo_surface_t* surface) : surface_(surface) {}

Picture::~Picture() {
  if (surface_)
    cairo_surface_destroy(surface_);
}

Picture::Picture(Picture&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    if (surface_)
      cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
  }
  return *this;
}

cairo_surface_t* Picture::Release() {
  return std::exchange(surface_, nullptr);
}

int Picture::width() const {
  return surface_ ? cairo_image_surface_get_width(surface_) : 0;
}

int Picture::height() const {
  return surface_ ? cairo_image_surface_get_height(surface_) : 0;
}

bool Picture::hasAlpha() const {
  return surface_ && cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
}

Picture LoadPicture(const std::string& path) {
  if (path.empty())
    return {};
  // Read as the settings are: only a regular file, never waiting on a FIFO in its place.
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes)
    return {};
  return LoadPictureFromMemory(bytes->data(), bytes->size());
}

Picture LoadPictureFromMemory(const void* data, std::size_t size) {
  if (!data || size == 0)
    return {};
  LoaderPtr loader(gdk_pixbuf_loader_new());
  GError* rawError = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(data), size, &rawError);
  // Close even after a failed write: the loader insists on it before it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), rawError ? nullptr : &rawError);
  std::unique_ptr<GError, ErrorFree> error(rawError);
  if (!written || !closed)
    return {};
  return SurfaceFromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace platform
