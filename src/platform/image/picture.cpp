// Picture: the owned Cairo surface, and loading picture files through gdk-pixbuf.
#include "platform/image/picture.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/debug_log.h"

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

inline std::uint32_t Premultiply(std::uint32_t channel, std::uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

// The decoder for a picture's format, told by its first bytes; null for a format the
// program does not read. Choosing it ourselves keeps every other decoder the system
// has (vector pictures, icons, TIFF, ...) away from files that came from a server.
const char* DecoderFor(const guchar* data, std::size_t size) {
  static constexpr guchar kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0)
    return "png";
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return "jpeg";
  if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    return "bmp";
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    return "gif";
  return nullptr;
}

bool WithinLimits(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// The loader's "size-prepared": the size the file declares, before the decoder
// allocates the pixels. Past the limits, 0 × 0 tells the decoder to stop there.
void CheckDeclaredSize(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* refused = static_cast<bool*>(data);
  if (!WithinLimits(width, height)) {
    *refused = true;
    DebugLog("platform/image", "picture of %d x %d refused before decoding", width, height);
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Copies a pixbuf (straight RGB or RGBA, 8 bits per sample) into a new Cairo image
// surface: RGB24 without alpha, ARGB32 with the colours premultiplied by alpha. With a
// scaled size above 0 × 0 the picture is scaled to it first.
Picture SurfaceFromPixbuf(GdkPixbuf* loaded, int scaledWidth = 0, int scaledHeight = 0) {
  if (!loaded)
    return {};
  // Pictures taken by cameras carry their rotation in the EXIF orientation tag.
  PixbufPtr pixbuf(gdk_pixbuf_apply_embedded_orientation(loaded));
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      !WithinLimits(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get())))
    return {};
  if (scaledWidth > 0 && scaledHeight > 0 &&
      (gdk_pixbuf_get_width(pixbuf.get()) != scaledWidth ||
       gdk_pixbuf_get_height(pixbuf.get()) != scaledHeight)) {
    // Bilinear in gdk-pixbuf averages every source pixel when it shrinks.
    pixbuf.reset(
        gdk_pixbuf_scale_simple(pixbuf.get(), scaledWidth, scaledHeight, GDK_INTERP_BILINEAR));
    if (!pixbuf)
      return {};
  }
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

// One picture fed to the loader piece by piece, within the limits.
class LimitedDecoder {
 public:
  // Pieces of at most this size: a picture refused from its header is read no further,
  // and a decoder told to stop may still inflate all it was given (the rows of a
  // 20000 x 20000 black picture take seconds).
  static constexpr std::size_t kPiece = 16 * 1024;

  LimitedDecoder() = default;
  ~LimitedDecoder() {
    // The loader insists on being closed before it is freed, even after a failure.
    if (loader_ && !closed_)
      gdk_pixbuf_loader_close(loader_.get(), nullptr);
    if (error_)
      g_error_free(error_);
  }
  LimitedDecoder(const LimitedDecoder&) = delete;
  LimitedDecoder& operator=(const LimitedDecoder&) = delete;

  // The next piece (the first holds the file's first bytes). False once the picture is
  // of a format not read here, refused or damaged: nothing more is worth feeding.
  bool Write(const guchar* data, std::size_t size) {
    if (failed_)
      return false;
    if (!loader_) {
      const char* decoder = DecoderFor(data, size);
      if (decoder)
        loader_.reset(gdk_pixbuf_loader_new_with_type(decoder, nullptr));
      if (!loader_)
        return Fail();
      g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(CheckDeclaredSize), &refused_);
    }
    if (!gdk_pixbuf_loader_write(loader_.get(), data, size, &error_) || refused_)
      return Fail();
    return true;
  }

  // The picture, scaled when a size is given; empty after any failure.
  Picture Finish(int scaledWidth, int scaledHeight) {
    if (failed_ || !loader_)
      return {};
    closed_ = true;
    if (!gdk_pixbuf_loader_close(loader_.get(), &error_) || refused_)
      return {};
    return SurfaceFromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader_.get()), scaledWidth,
                             scaledHeight);
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }

  LoaderPtr loader_;
  GError* error_ = nullptr;
  bool refused_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

Picture Decode(const void* data, std::size_t size, int scaledWidth, int scaledHeight) {
  if (!data || size == 0)
    return {};
  const auto* bytes = static_cast<const guchar*>(data);
  LimitedDecoder decoder;
  for (std::size_t at = 0; at < size; at += LimitedDecoder::kPiece) {
    if (!decoder.Write(bytes + at, std::min(LimitedDecoder::kPiece, size - at)))
      return {};
  }
  return decoder.Finish(scaledWidth, scaledHeight);
}

// Closes the descriptor it holds.
struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0)
      close(fd);
  }
};

Picture DecodeFile(const std::string& path, int scaledWidth, int scaledHeight) {
  if (path.empty())
    return {};
  // Read as the settings are: only a regular file, never waiting on a FIFO in its place
  // (O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer).
  FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  struct stat info {};
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    return {};
  LimitedDecoder decoder;
  guchar piece[LimitedDecoder::kPiece];
  for (;;) {
    const ssize_t got = read(file.fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return {};
    if (got == 0)
      return decoder.Finish(scaledWidth, scaledHeight);
    if (!decoder.Write(piece, static_cast<std::size_t>(got)))
      return {};
  }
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
  return DecodeFile(path, 0, 0);
}

Picture LoadPictureFromMemory(const void* data, std::size_t size) {
  return Decode(data, size, 0, 0);
}

Picture LoadPictureScaled(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0)
    return {};
  return DecodeFile(path, width, height);
}

}  // namespace platform
