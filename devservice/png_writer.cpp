#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace devservice {
namespace {

void PutBigEndian(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Encodes rows of RGB pixels (each row led by its filter byte) as a PNG.
std::string EncodePng(int width, int height, const std::vector<unsigned char>& raw);

// The PNG around an already compressed pixel stream (IHDR of an 8-bit RGB picture).
std::string WrapPng(int width, int height, const std::string& compressed) {
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", compressed);
  PutChunk(png, "IEND", "");
  return png;
}

// Deflates `size` zero bytes into `out` with `flush`, continuing `stream`.
void DeflateZeros(z_stream& stream, std::size_t size, int flush, std::string& out) {
  static const std::vector<unsigned char> zeros(1 << 16, 0);
  unsigned char buffer[1 << 14];
  do {
    const std::size_t now = std::min(size, zeros.size());
    size -= now;
    stream.next_in = const_cast<unsigned char*>(zeros.data());
    stream.avail_in = static_cast<uInt>(now);
    const int mode = size == 0 ? flush : Z_NO_FLUSH;
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      deflate(&stream, mode);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (size > 0);
}

}  // namespace

std::string MakePng(int width, int height, const std::string& seed) {
  std::size_t hash = std::hash<std::string>{}(seed);
  const unsigned char r = 60 + hash % 160, g = 60 + (hash >> 8) % 160, b = 60 + (hash >> 16) % 160;

  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    bool band = y > height / 3 && y < 2 * height / 3;
    for (int x = 0; x < width; ++x) {
      raw.push_back(band ? static_cast<unsigned char>(255 - (255 - r) / 3) : r);
      raw.push_back(band ? static_cast<unsigned char>(255 - (255 - g) / 3) : g);
      raw.push_back(band ? static_cast<unsigned char>(255 - (255 - b) / 3) : b);
    }
  }
  return EncodePng(width, height, raw);
}

std::string MakeSlidePng(int width, int height, const std::string& lesson, int page) {
  std::size_t hash = std::hash<std::string>{}("lesson" + lesson);
  const unsigned char r = 40 + hash % 140, g = 40 + (hash >> 8) % 140, b = 40 + (hash >> 16) % 140;
  auto inside = [](int x, int y, int left, int top, int right, int bottom) {
    return x >= left && x < right && y >= top && y < bottom;
  };
  const int titleBottom = height * 22 / 100;
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      unsigned char pr = 255, pg = 255, pb = 255;
      if (y < titleBottom) {
        pr = r, pg = g, pb = b;
        // The title's "words": light bars on the band, longer on later pages.
        if (inside(x, y, width / 16, titleBottom * 2 / 5,
                   width / 16 + width * (30 + 6 * page) / 100, titleBottom * 3 / 5))
          pr = pg = pb = 245;
      } else {
        // Text lines on the left half, a picture box on the right.
        for (int line = 0; line < 5; ++line) {
          int top = titleBottom + height * (8 + 11 * line) / 100;
          int length = width * (38 - ((line * 7 + page * 5) % 14)) / 100;
          if (inside(x, y, width / 16, top, width / 16 + length, top + height / 40))
            pr = pg = pb = 120;
        }
        if (inside(x, y, width * 58 / 100, titleBottom + height / 12, width * 93 / 100,
                   height * 85 / 100)) {
          pr = static_cast<unsigned char>(255 - (255 - r) / 2);
          pg = static_cast<unsigned char>(255 - (255 - g) / 2);
          pb = static_cast<unsigned char>(255 - (255 - b) / 2);
        }
        for (int mark = 0; mark < page && mark < 12; ++mark) {
          int right = width - width / 32 - mark * width / 40;
          if (inside(x, y, right - width / 60, height - height / 12, right, height - height / 24))
            pr = r, pg = g, pb = b;
        }
      }
      raw.push_back(pr);
      raw.push_back(pg);
      raw.push_back(pb);
    }
  }
  return EncodePng(width, height, raw);
}

std::string MakeDeclaredOnlyPng(int width, int height) {
  const std::vector<unsigned char> row(1 + std::min(width, 64) * 3, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, row.data(),
            static_cast<uLong>(row.size()), 9);
  packed.resize(packedSize);
  return WrapPng(width, height, packed);
}

std::string MakeBlackPng(int width, int height) {
  // Every row is its filter byte and its pixels, all 0: the whole stream is zeros. One
  // megabyte of zeros is deflated once and its block repeated (it only refers back to
  // zeros), then the rest, and the checksum of the whole is put at the end.
  const std::uint64_t total =
      (1 + static_cast<std::uint64_t>(width) * 3) * static_cast<std::uint64_t>(height);
  constexpr std::size_t kBlock = 1 << 20;
  const std::uint64_t blocks = total / kBlock;
  z_stream stream{};
  deflateInit(&stream, 9);
  std::string first, repeated, last;
  if (blocks > 0)
    DeflateZeros(stream, kBlock, Z_SYNC_FLUSH, first);
  if (blocks > 1)
    DeflateZeros(stream, kBlock, Z_SYNC_FLUSH, repeated);
  DeflateZeros(stream, static_cast<std::size_t>(total % kBlock), Z_FINISH, last);
  deflateEnd(&stream);
  last.resize(last.size() - 4);  // the checksum of what was deflated here
  std::string packed = first;
  for (std::uint64_t i = 1; i < blocks; ++i)
    packed += repeated;
  packed += last;
  // Adler-32 of n zero bytes: the low sum stays 1, the high one is n.
  const std::uint32_t adler = static_cast<std::uint32_t>((total % 65521) << 16 | 1);
  PutBigEndian(packed, adler);
  return WrapPng(width, height, packed);
}

namespace {

std::string EncodePng(int width, int height, const std::vector<unsigned char>& raw) {
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  return WrapPng(width, height, packed);
}

}  // namespace

}  // namespace devservice
