// The picture loader and the BMP writer shared by the screens and the conversion.
#include "platform/image/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using platform::LoadPicture;
using platform::LoadPictureFromMemory;
using platform::Picture;
using platform::RowOrder;
using platform::WriteBmp24;

namespace {

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vt-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  static std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The pixel at (x, y) as Cairo stores it: 0xAARRGGBB, colours premultiplied.
  static std::uint32_t PixelAt(const Picture& picture, int x, int y) {
    cairo_surface_flush(picture.surface());
    const unsigned char* row = cairo_image_surface_get_data(picture.surface()) +
                               y * cairo_image_surface_get_stride(picture.surface());
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }

  // A surface of the given format with four coloured quadrants, saved as PNG.
  std::string WriteQuadrantPng(const char* name, cairo_format_t format, double alpha) {
    cairo_surface_t* surface = cairo_image_surface_create(format, 40, 20);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int q = 0; q < 4; ++q) {
      cairo_set_source_rgba(cr, colours[q][0], colours[q][1], colours[q][2], alpha);
      cairo_rectangle(cr, (q % 2) * 20, (q / 2) * 10, 20, 10);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    const std::string path = Path(name);
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    return path;
  }

  fs::path dir_;
};

// Colour channels compared with a tolerance (JPEG, alpha rounding).
void ExpectNear(std::uint32_t actual, std::uint32_t expected, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    EXPECT_NEAR(a, e, tolerance) << std::hex << "actual 0x" << actual << " expected 0x" << expected
                                 << " at bit " << std::dec << shift;
  }
}

TEST_F(PictureTest, WritesBottomUpPaddedBmpWithExactHeaders) {
  // 3 × 2 pixels, top-down in memory: top row blue-ish values, bottom row others.
  const std::uint8_t pixels[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                     {11, 12, 13, 14, 15, 16, 17, 18, 19}};
  const std::string path = Path("small.bmp");
  ASSERT_TRUE(WriteBmp24(path, 3, 2, &pixels[0][0], 9));

  const std::vector<std::uint8_t> file = ReadAll(path);
  const std::size_t rowBytes = 12;  // 9 bytes padded to a multiple of 4
  ASSERT_EQ(file.size(), 54 + 2 * rowBytes);
  auto u32 = [&](std::size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
  };
  auto u16 = [&](std::size_t at) { return file[at] | file[at + 1] << 8; };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(u32(2), file.size());
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 3u);
  EXPECT_EQ(u32(22), 2u);  // positive height: bottom-up rows
  EXPECT_EQ(u16(26), 1);
  EXPECT_EQ(u16(28), 24);
  for (std::size_t at = 30; at < 54; at += 4)
    EXPECT_EQ(u32(at), 0u) << "header field at " << at;
  // The bottom row comes first, each row followed by three zero bytes of padding.
  const std::vector<std::uint8_t> expected = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0,
                                              1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()), expected);
}

TEST_F(PictureTest, BottomUpSourceRowsAreWrittenAsTheyStand) {
  const std::uint8_t pixels[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};  // stride 4
  const std::string path = Path("bottomup.bmp");
  ASSERT_TRUE(WriteBmp24(path, 1, 2, &pixels[0][0], 4, RowOrder::kBottomUp));
  const std::vector<std::uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), 54u + 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST_F(PictureTest, BmpWrittenIsLoadedBackRightSideUp) {
  // 4 × 2: top row red, bottom row green, except a blue pixel at the top right.
  std::vector<std::uint8_t> bgr(4 * 2 * 3, 0);
  for (int x = 0; x < 4; ++x) {
    bgr[x * 3 + 2] = 255;       // top row red
    bgr[12 + x * 3 + 1] = 255;  // bottom row green
  }
  bgr[9] = 255, bgr[11] = 0;  // top right blue
  const std::string path = Path("roundtrip.bmp");
  ASSERT_TRUE(WriteBmp24(path, 4, 2, bgr.data(), 12));

  Picture picture = LoadPicture(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture.width(), 4);
  EXPECT_EQ(picture.height(), 2);
  EXPECT_FALSE(picture.hasAlpha());
  EXPECT_EQ(PixelAt(picture, 0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(PixelAt(picture, 3, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(PixelAt(picture, 0, 1) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(PixelAt(picture, 3, 1) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(PictureTest, PngWithAlphaIsPremultiplied) {
  const std::string path = WriteQuadrantPng("alpha.png", CAIRO_FORMAT_ARGB32, 0.5);
  Picture picture = LoadPicture(path);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture.hasAlpha());
  EXPECT_EQ(cairo_image_surface_get_format(picture.surface()), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(picture.width(), 40);
  EXPECT_EQ(picture.height(), 20);
  // Half-transparent red: alpha 128 and red 128 after premultiplying.
  ExpectNear(PixelAt(picture, 5, 5), 0x80800000u, 1);
  ExpectNear(PixelAt(picture, 25, 5), 0x80008000u, 1);
  ExpectNear(PixelAt(picture, 5, 15), 0x80000080u, 1);
  ExpectNear(PixelAt(picture, 25, 15), 0x80808080u, 1);
}

TEST_F(PictureTest, OpaquePngAndJpegLoadAsRgb) {
  const std::string png = WriteQuadrantPng("opaque.png", CAIRO_FORMAT_RGB24, 1.0);
  // The JPEG is made from the PNG by the system's picture library.
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(pixbuf, nullptr);
  const std::string jpeg = Path("opaque.jpg");
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, jpeg.c_str(), "jpeg", &error, "quality", "95", nullptr));
  g_object_unref(pixbuf);

  for (const std::string& path : {png, jpeg}) {
    SCOPED_TRACE(path);
    Picture picture = LoadPicture(path);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture.hasAlpha());
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(picture.height(), 20);
    const int tolerance = path == jpeg ? 24 : 0;
    ExpectNear(PixelAt(picture, 5, 5) | 0xFF000000u, 0xFFFF0000u, tolerance);
    ExpectNear(PixelAt(picture, 25, 5) | 0xFF000000u, 0xFF00FF00u, tolerance);
    ExpectNear(PixelAt(picture, 5, 15) | 0xFF000000u, 0xFF0000FFu, tolerance);
    ExpectNear(PixelAt(picture, 35, 15) | 0xFF000000u, 0xFFFFFFFFu, tolerance);
  }
}

TEST_F(PictureTest, LoadsFromMemory) {
  const std::vector<std::uint8_t> bytes =
      ReadAll(WriteQuadrantPng("memory.png", CAIRO_FORMAT_RGB24, 1.0));
  Picture picture = LoadPictureFromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture.width(), 40);
  EXPECT_EQ(PixelAt(picture, 25, 5) & 0xFFFFFF, 0x00FF00u);

  // A cut-off file is not a picture.
  EXPECT_FALSE(LoadPictureFromMemory(bytes.data(), bytes.size() / 3));
}

TEST_F(PictureTest, WhatIsNotAPictureGivesAnEmptyOne) {
  std::ofstream(Path("text.png")) << "this is not a picture";
  for (const std::string& path :
       {Path("missing.png"), Path("text.png"), dir_.string(), std::string()}) {
    SCOPED_TRACE(path);
    Picture picture = LoadPicture(path);
    EXPECT_FALSE(picture);
    EXPECT_EQ(picture.surface(), nullptr);
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
  }
  EXPECT_FALSE(LoadPictureFromMemory(nullptr, 10));
}

TEST_F(PictureTest, AFifoInPlaceOfAPictureGivesAnEmptyOneWithoutWaiting) {
  ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
  // In a child that an alarm ends: a loader that opened the FIFO would wait for ever.
  pid_t child = fork();
  if (child == 0) {
    alarm(10);
    _exit(LoadPicture(Path("fifo.png")) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PictureTest, WritingReplacesAnOldFileAndLeavesNothingBehindOnFailure) {
  const std::string path = Path("page.bmp");
  std::ofstream(path) << "an old, longer file that must be replaced entirely";
  const std::uint8_t pixel[3] = {9, 8, 7};
  ASSERT_TRUE(WriteBmp24(path, 1, 1, pixel, 3));
  EXPECT_EQ(fs::file_size(path), 54u + 4u);

  EXPECT_FALSE(WriteBmp24(Path("no-such-folder/page.bmp"), 1, 1, pixel, 3));
  EXPECT_FALSE(WriteBmp24(Path("bad.bmp"), 0, 1, pixel, 3));
  EXPECT_FALSE(WriteBmp24(Path("bad.bmp"), 2, 1, pixel, 3));  // stride shorter than a row
  // Only the page written above is in the folder: no temporary files stay.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PictureTest, PictureSavedAsBmpHasTransparencyOverWhite) {
  const std::string png = WriteQuadrantPng("alpha.png", CAIRO_FORMAT_ARGB32, 0.5);
  Picture picture = LoadPicture(png);
  ASSERT_TRUE(picture);
  const std::string bmp = Path("alpha.bmp");
  ASSERT_TRUE(platform::WritePictureBmp24(picture, bmp));
  Picture back = LoadPicture(bmp);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back.hasAlpha());
  // Half red over white is pink; half white over white stays white.
  ExpectNear(PixelAt(back, 5, 5) | 0xFF000000u, 0xFFFF7F7Fu, 1);
  ExpectNear(PixelAt(back, 25, 15) | 0xFF000000u, 0xFFFFFFFFu, 1);
  EXPECT_FALSE(platform::WritePictureBmp24(Picture(), bmp));
}

TEST_F(PictureTest, MovingHandsOverTheSurface) {
  Picture first = LoadPicture(WriteQuadrantPng("move.png", CAIRO_FORMAT_RGB24, 1.0));
  ASSERT_TRUE(first);
  cairo_surface_t* surface = first.surface();
  Picture second(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(second.surface(), surface);
  cairo_surface_t* released = second.Release();
  EXPECT_EQ(released, surface);
  EXPECT_FALSE(second);
  cairo_surface_destroy(released);
}

}  // namespace
