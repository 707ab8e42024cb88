// The picture loader and the BMP and PNG writers shared by the screens, the conversion
// and the presentation manager; the loader against pictures that lie about their size.
#include "platform/image/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "devservice/png_writer.h"

namespace fs = std::filesystem;
using platform::LoadPicture;
using platform::LoadPictureFromMemory;
using platform::LoadPictureScaled;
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

TEST_F(PictureTest, ScaledLoadStretchesToExactlyTheSizeAsked) {
  // Red, green / blue, white quadrants of 40 × 20, shrunk and stretched.
  const std::string png = WriteQuadrantPng("scaled.png", CAIRO_FORMAT_RGB24, 1.0);
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{640, 360}, Case{8, 4}, Case{40, 20}, Case{20, 40}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Picture picture = LoadPictureScaled(png, c.width, c.height);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    // The middle of each quadrant keeps its colour.
    const int x1 = c.width / 4, x2 = c.width * 3 / 4, y1 = c.height / 4, y2 = c.height * 3 / 4;
    ExpectNear(PixelAt(picture, x1, y1) | 0xFF000000u, 0xFFFF0000u, 2);
    ExpectNear(PixelAt(picture, x2, y1) | 0xFF000000u, 0xFF00FF00u, 2);
    ExpectNear(PixelAt(picture, x1, y2) | 0xFF000000u, 0xFF0000FFu, 2);
    ExpectNear(PixelAt(picture, x2, y2) | 0xFF000000u, 0xFFFFFFFFu, 2);
  }
  EXPECT_FALSE(LoadPictureScaled(png, 0, 360));
  EXPECT_FALSE(LoadPictureScaled(png, 640, -1));
  EXPECT_FALSE(LoadPictureScaled(Path("missing.png"), 640, 360));
}

TEST_F(PictureTest, PngWrittenKeepsItsPixelsAndTransparency) {
  Picture picture = LoadPicture(WriteQuadrantPng("source.png", CAIRO_FORMAT_ARGB32, 0.5));
  ASSERT_TRUE(picture);
  const std::string page = Path("page.png");
  std::ofstream(page) << "an older page under the same name";
  ASSERT_TRUE(platform::WritePicturePng(picture, page));
  struct stat info {};
  ASSERT_EQ(stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  Picture back = LoadPicture(page);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back.hasAlpha());
  ASSERT_EQ(back.width(), 40);
  ASSERT_EQ(back.height(), 20);
  for (int y : {5, 15})
    for (int x : {5, 25})
      ExpectNear(PixelAt(back, x, y), PixelAt(picture, x, y), 1);

  EXPECT_FALSE(platform::WritePicturePng(Picture(), Path("empty.png")));
  EXPECT_FALSE(platform::WritePicturePng(picture, Path("no-such-folder/page.png")));
  // The source, the page and nothing else: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// Formats the system could decode but the program does not read: pictures come from a
// server, and only the decoders of PNG, JPEG, BMP and GIF are given them.
TEST_F(PictureTest, OtherFormatsTheSystemKnowsAreNotRead) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 32);
  ASSERT_NE(pixbuf, nullptr);
  gdk_pixbuf_fill(pixbuf, 0x336699FF);
  std::vector<std::string> files;
  for (const char* type : {"tiff", "ico"}) {
    const std::string path = Path((std::string("picture.") + type).c_str());
    if (gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr))
      files.push_back(path);
  }
  g_object_unref(pixbuf);
  const std::string svg = Path("picture.svg");
  std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                        "<rect width=\"32\" height=\"32\" fill=\"#336699\"/></svg>";
  files.push_back(svg);
  const std::string xpm = Path("picture.xpm");
  std::ofstream(xpm)
      << "/* XPM */\nstatic char *p[] = {\"2 2 1 1\", \"a c #336699\", \"aa\", \"aa\"};\n";
  files.push_back(xpm);

  int systemReads = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    GdkPixbuf* system = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (system) {
      ++systemReads;
      g_object_unref(system);
    }
    EXPECT_FALSE(LoadPicture(path));
  }
  // At least the system's built-in decoders read some of them; else this test shows
  // nothing.
  ASSERT_GT(systemReads, 0);
}

// --- Pictures that declare more than they hold ---------------------------------------

void PutLe16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string& out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// A 24-bit BMP whose header says `width` × `height`, followed by 16 bytes of pixels.
std::string DeclaredOnlyBmp(std::uint32_t width, std::uint32_t height) {
  std::string file = "BM";
  PutLe32(file, 54 + 16);
  PutLe32(file, 0);
  PutLe32(file, 54);
  PutLe32(file, 40);
  PutLe32(file, width);
  PutLe32(file, height);
  PutLe16(file, 1);
  PutLe16(file, 24);
  for (int field = 0; field < 6; ++field)
    PutLe32(file, 0);
  return file + std::string(16, '\0');
}

// A GIF whose screen and only image say `width` × `height`, with two pixels of data.
std::string DeclaredOnlyGif(std::uint32_t width, std::uint32_t height) {
  std::string file = "GIF89a";
  PutLe16(file, width);
  PutLe16(file, height);
  file += std::string("\x80\x00\x00", 3);              // a colour table of two
  file += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
  file += ',';
  PutLe16(file, 0);
  PutLe16(file, 0);
  PutLe16(file, width);
  PutLe16(file, height);
  file.push_back('\0');
  file += std::string("\x02\x02\x44\x01\x00;", 6);
  return file;
}

// A real 16 × 16 JPEG whose frame header is changed to say `width` × `height`.
std::string DeclaredOnlyJpeg(std::uint32_t width, std::uint32_t height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pixbuf, 0x336699FF);
  gchar* buffer = nullptr;
  gsize length = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "jpeg", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved)
    return {};
  std::string file(buffer, length);
  g_free(buffer);
  // Walk the markers to the start of frame (baseline or progressive).
  for (std::size_t at = 2; at + 9 < file.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
    if (byte(at) != 0xFF)
      return {};
    if (byte(at + 1) == 0xC0 || byte(at + 1) == 0xC2) {
      file[at + 5] = static_cast<char>(height >> 8);
      file[at + 6] = static_cast<char>(height & 0xFF);
      file[at + 7] = static_cast<char>(width >> 8);
      file[at + 8] = static_cast<char>(width & 0xFF);
      return file;
    }
    at += 2 + (byte(at + 2) << 8 | byte(at + 3));
  }
  return {};
}

// A figure of this process's /proc status ("VmRSS:", "VmHWM:"), in KiB.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// What `load` did in a child process of its own: whether a picture came out, how long
// it took and how far the child's peak memory rose above what it held before.
struct ChildLoad {
  bool exited = false;
  bool loaded = false;
  double seconds = 0;
  long growthMb = -1;
};

ChildLoad LoadInChild(const std::function<bool()>& load) {
  int report[2];
  if (pipe(report) != 0)
    return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A loader that decodes anyway must not take the machine with it: it fails at 2 GB
    // (the 9000 × 9000 rows, a quarter of that, still show it). Sanitizers reserve far
    // more address space than that for themselves.
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    alarm(60);
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = load();
    const double figures[2] = {
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        static_cast<double>(StatusKb("VmHWM:") - before) / 1024};
    if (write(report[1], figures, sizeof figures) != sizeof figures)
      _exit(2);
    _exit(loaded ? 1 : 0);
  }
  close(report[1]);
  ChildLoad result;
  double figures[2] = {0, -1};
  const bool reported = child > 0 && read(report[0], figures, sizeof figures) == sizeof figures;
  close(report[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child)
    return result;
  result.exited = reported && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  result.loaded = result.exited && WEXITSTATUS(status) == 1;
  result.seconds = figures[0];
  result.growthMb = static_cast<long>(figures[1]);
  return result;
}

// Each format, each declaring a size past the limits while holding almost nothing, and
// real pictures past them: the loader refuses each from its header, at once and without
// taking the pixels' memory (decoded, a 9000 × 9000 picture is 240 MB or more and takes
// seconds), and reads no further (inflating 20000 × 20000 black rows takes seconds too).
TEST_F(PictureTest, PicturesDeclaringMoreThanTheLimitsAreRefusedBeforeDecoding) {
  struct Case {
    const char* format;  // "black": a real all-black PNG
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"png", 9000, 9000},     {"png", 60000, 60000}, {"png", 20000, 1},
      {"png", 1, 20000},       {"png", 4097, 4096},   {"black", 20000, 20000},
      {"black", 60000, 60000}, {"jpeg", 9000, 9000},  {"jpeg", 60000, 60000},
      {"jpeg", 20000, 8},      {"bmp", 9000, 9000},   {"bmp", 60000, 60000},
      {"gif", 9000, 9000},     {"gif", 60000, 60000}, {"gif", 4097, 4096},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::string(c.format) + " " + std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(label);
    std::string bytes;
    if (std::strcmp(c.format, "png") == 0)
      bytes =
          devservice::MakeDeclaredOnlyPng(static_cast<int>(c.width), static_cast<int>(c.height));
    else if (std::strcmp(c.format, "black") == 0)
      bytes = devservice::MakeBlackPng(static_cast<int>(c.width), static_cast<int>(c.height));
    else if (std::strcmp(c.format, "jpeg") == 0)
      bytes = DeclaredOnlyJpeg(c.width, c.height);
    else if (std::strcmp(c.format, "bmp") == 0)
      bytes = DeclaredOnlyBmp(c.width, c.height);
    else
      bytes = DeclaredOnlyGif(c.width, c.height);
    ASSERT_FALSE(bytes.empty());
    const std::string path = Path("bomb");
    std::ofstream(path, std::ios::binary) << bytes;

    for (bool scaled : {false, true}) {
      const ChildLoad load = LoadInChild([&] {
        return scaled ? static_cast<bool>(LoadPictureScaled(path, 640, 360))
                      : static_cast<bool>(LoadPicture(path));
      });
      std::printf("%-22s %zu bytes%s: %.3f s, +%ld MB\n", label.c_str(), bytes.size(),
                  scaled ? " (scaled)" : "", load.seconds, load.growthMb);
      ASSERT_TRUE(load.exited);
      EXPECT_FALSE(load.loaded);
      EXPECT_LT(load.seconds, 2.0);
      EXPECT_GE(load.growthMb, 0);
      EXPECT_LT(load.growthMb, 32);
    }
  }
}

// Real pictures on both sides of the limits: up to them they load (and scale), past
// them they are refused; the limit is on each side and on the whole.
TEST_F(PictureTest, RealPicturesLoadUpToTheLimitsAndNotPastThem) {
  struct Case {
    int width, height;
    bool loads;
  };
  const Case cases[] = {
      {4096, 4096, true}, {16384, 1024, true}, {4097, 4096, false},
      {16385, 1, false},  {1, 16385, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string bytes = devservice::MakeBlackPng(c.width, c.height);
    Picture whole = LoadPictureFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(static_cast<bool>(whole), c.loads);
    if (whole) {
      EXPECT_EQ(whole.width(), c.width);
      EXPECT_EQ(whole.height(), c.height);
      EXPECT_EQ(PixelAt(whole, c.width - 1, c.height - 1) & 0xFFFFFF, 0u);
    }
    whole = Picture();
    const std::string path = Path("real.png");
    std::ofstream(path, std::ios::binary) << bytes;
    Picture page = LoadPictureScaled(path, 640, 360);
    EXPECT_EQ(static_cast<bool>(page), c.loads);
    if (page) {
      EXPECT_EQ(page.width(), 640);
      EXPECT_EQ(page.height(), 360);
    }
  }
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
