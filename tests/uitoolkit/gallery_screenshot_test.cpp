// The gallery under Xvfb, photographed and compared with the reference picture kept
// with the tests, so a rendering regression (fonts, pictures, clipping, layout) shows.
// VELTRANO_UPDATE_REFERENCES=1 writes the new picture over the reference instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/image/picture.h"
#include "support/child_process.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Veltrano 控件库";

std::map<std::string, int> Geometry(const XvfbServer& x, const TempDir& dir) {
  std::string out = dir.Sub("geometry.txt");
  auto tool = ChildProcess::Start(
      {"xdotool", "search", "--sync", "--name", kTitle, "getwindowgeometry", "--shell"},
      {x.displayEnv()}, out);
  std::map<std::string, int> values;
  if (!tool || tool->WaitFor(20s) != 0)
    return values;
  std::istringstream lines(ReadFile(out));
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos)
      values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

bool Shoot(const XvfbServer& x, int left, int top, int width, int height, const std::string& path) {
  std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                     std::to_string(left) + "+" + std::to_string(top);
  auto tool = ChildProcess::Start(
      {"import", "-window", "root", "-crop", crop, "+repage", "PNG32:" + path}, {x.displayEnv()});
  return tool && tool->WaitFor(20s) == 0;
}

// True when the picture has more than one colour. A window that is mapped but not yet
// painted is one flat colour (black under Xvfb), which stays the same from shot to shot.
bool Painted(const std::string& path) {
  platform::Picture picture = platform::LoadPicture(path);
  if (!picture)
    return false;
  cairo_surface_t* surface = picture.surface();
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (std::memcmp(data + y * stride + x * 4, data, 3) != 0)
        return true;
    }
  }
  return false;
}

// Share of pixels whose colour differs by more than `tolerance` in any channel.
double DifferentShare(const platform::Picture& a, const platform::Picture& b, int tolerance) {
  cairo_surface_t* sa = a.surface();
  cairo_surface_t* sb = b.surface();
  int w = a.width();
  int h = a.height();
  const unsigned char* da = cairo_image_surface_get_data(sa);
  const unsigned char* db = cairo_image_surface_get_data(sb);
  int strideA = cairo_image_surface_get_stride(sa);
  int strideB = cairo_image_surface_get_stride(sb);
  long different = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* pa = da + y * strideA + x * 4;
      const unsigned char* pb = db + y * strideB + x * 4;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(pa[c] - pb[c]) > tolerance) {
          ++different;
          break;
        }
      }
    }
  }
  return static_cast<double>(different) / (static_cast<double>(w) * h);
}

TEST(GalleryScreenshot, LooksLikeTheReference) {
  auto x = XvfbServer::Start(1024, 768, true);
  ASSERT_TRUE(x);
  TempDir dir;
  auto gallery =
      ChildProcess::Start({VT_GALLERY_PATH},
                          {x->displayEnv(), "GDK_BACKEND=x11", "GTK_THEME=Adwaita",
                           "NO_AT_BRIDGE=1", "XDG_CONFIG_HOME=" + dir.Sub("config"),
                           "XDG_CACHE_HOME=" + dir.Sub("cache"), "XDG_RUNTIME_DIR=" + dir.path()},
                          dir.Sub("gallery.log"));
  ASSERT_TRUE(gallery);
  auto g = Geometry(*x, dir);
  ASSERT_EQ(g["WIDTH"], 760) << ReadFile(dir.Sub("gallery.log"));
  ASSERT_EQ(g["HEIGHT"], 540);

  // Wait until two pictures in a row agree and show more than a flat colour (the window
  // is mapped and painted).
  std::string shot = dir.Sub("shot.png");
  std::string previous;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!Shoot(*x, g["X"], g["Y"], 760, 540, shot))
          return false;
        std::string now = ReadFile(shot);
        bool same = !now.empty() && now == previous;
        previous = now;
        return same && Painted(shot);
      },
      20s));
  EXPECT_TRUE(gallery->Running()) << ReadFile(dir.Sub("gallery.log"));

  const std::string reference = VT_GALLERY_REFERENCE;
  if (std::getenv("VELTRANO_UPDATE_REFERENCES")) {
    std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "reference written: " << reference;
  }
  platform::Picture actual = platform::LoadPicture(shot);
  platform::Picture expected = platform::LoadPicture(reference);
  ASSERT_TRUE(actual);
  ASSERT_TRUE(expected) << "no reference at " << reference;
  ASSERT_EQ(actual.width(), expected.width());
  ASSERT_EQ(actual.height(), expected.height());
  // Font hinting and JPEG decoding may differ slightly between systems; a missing
  // picture, a moved control or a wrong font changes far more than this.
  double share = DifferentShare(actual, expected, 48);
  if (share > 0.01) {
    // Kept beside the test binary for a look at what changed.
    std::filesystem::copy_file(shot, "gallery_actual.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_LT(share, 0.01) << "pixels differing: " << share * 100 << "%";
}

}  // namespace
