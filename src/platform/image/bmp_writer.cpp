// Writing uncompressed 24-bit BMP files: the page files of converted presentations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/image/picture.h"

namespace platform {
namespace {

// Stores the low 16 bits with the low byte first, whatever the machine's byte order: 0x1234
// becomes 34 12.
void PutU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  PutU16(at, value & 0xFFFF);
  PutU16(at + 2, value >> 16);
}

// Closes the descriptor and removes the temporary file unless it was renamed.
class TemporaryFile {
 public:
  // The temporary file lies beside the target, so the later rename stays within one directory.
  // mkstemp replaces the X's inside name_ itself, which then holds the real name.
  explicit TemporaryFile(const std::string& target) : name_(target + ".XXXXXX") {
    fd_ = mkstemp(name_.data());
  }
  ~TemporaryFile() {
    Close();
    if (!kept_)
      unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // write may take fewer bytes than asked, so the loop moves on by what was taken; an
    // interrupted call is repeated.
    while (size > 0) {
      const ssize_t written = write(fd_, bytes, size);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        return false;
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  // Closing comes before the rename so that an error reported only by close still leaves the old
  // target in place. After any failure kept_ stays false and the destructor removes the temporary
  // file.
  bool RenameTo(const std::string& target) {
    // mkstemp makes the file private; a page file is an ordinary file of the user.
    if (fchmod(fd_, 0644) != 0 || !Close() || rename(name_.c_str(), target.c_str()) != 0)
      return false;
    kept_ = true;
    return true;
  }

 private:
  bool Close() {
    if (fd_ < 0)
      return true;
    const bool ok = close(fd_) == 0;
    // Cleared even when close fails, so the destructor cannot close the same number again.
    fd_ = -1;
    return ok;
  }

  std::string name_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

bool WriteBmp24(const std::string& path,
                int width,
                int height,
                const std::uint8_t* bgr,
                std::size_t stride,
                RowOrder order) {
  if (path.empty() || !bgr || width <= 0 || height <= 0 ||
      stride < static_cast<std::size_t>(width) * 3)
    return false;
  // Rows in the file are padded to a multiple of four bytes: width 5 needs 15 bytes, and (15 + 3)
  // with the low two bits cleared gives 16.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(height);
  constexpr std::size_t kHeaderBytes = 54;
  // The header's file size field has 32 bits, so a larger picture is refused before any file is
  // created.
  if (kHeaderBytes + pixelBytes > 0xFFFFFFFFu)
    return false;

  std::uint8_t header[kHeaderBytes] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutU32(header + 2, static_cast<std::uint32_t>(kHeaderBytes + pixelBytes));
  // The pixels start after the 14-byte file header and the 40-byte info header.
  PutU32(header + 10, kHeaderBytes);
  PutU32(header + 14, 40);
  PutU32(header + 18, static_cast<std::uint32_t>(width));
  PutU32(header + 22, static_cast<std::uint32_t>(height));  // positive: bottom row first
  PutU16(header + 26, 1);
  PutU16(header + 28, 24);
  // Compression, image size, resolution and colour counts stay 0.

  TemporaryFile file(path);
  if (!file.ok() || !file.Write(header, sizeof header))
    return false;
  // The copy below covers only width * 3 bytes, so the padding at the end keeps these zeros.
  std::vector<std::uint8_t> row(rowBytes, 0);
  for (int i = 0; i < height; ++i) {
    // The file holds the bottom row first.
    const int sourceRow = order == RowOrder::kTopDown ? height - 1 - i : i;
    std::memcpy(row.data(), bgr + static_cast<std::size_t>(sourceRow) * stride,
                static_cast<std::size_t>(width) * 3);
    if (!file.Write(row.data(), row.size()))
      return false;
  }
  return file.RenameTo(path);
}

bool WritePictureBmp24(const Picture& picture, const std::string& path) {
  if (!picture)
    return false;
  cairo_surface_t* surface = picture.surface();
  // Pending cairo drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
    return false;
  const int width = picture.width();
  const int height = picture.height();
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data)
    return false;

  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const auto* in =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    std::uint8_t* out = bgr.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      // Cairo pixels are native-endian 32-bit values with blue in the lowest byte, so shifts work
      // on either byte order. The top byte is alpha in ARGB32 but unused in RGB24, hence the zero
      // cover there.
      const std::uint32_t pixel = in[x];
      // Premultiplied colour over white: c + (255 - a).
      const std::uint32_t cover = format == CAIRO_FORMAT_ARGB32 ? 255 - (pixel >> 24) : 0;
      // Half-transparent red with alpha 128 is stored as red 128, green 0, blue 0; cover is 127,
      // giving 255, 127, 127. A premultiplied channel never exceeds its alpha, so the sum stays
      // within 255.
      out[x * 3 + 0] = static_cast<std::uint8_t>((pixel & 0xFF) + cover);
      out[x * 3 + 1] = static_cast<std::uint8_t>(((pixel >> 8) & 0xFF) + cover);
      out[x * 3 + 2] = static_cast<std::uint8_t>(((pixel >> 16) & 0xFF) + cover);
    }
  }
  return WriteBmp24(path, width, height, bgr.data(), static_cast<std::size_t>(width) * 3);
}

}  // namespace platform
