// KeepImageSurface: the surface a painter keeps is handed out again while its size holds
// (cleared or not, as asked), replaced by a new transparent one when the size changes,
// and dropped when no surface of the size can be made.
#include "uitoolkit/kept_surface.h"

#include <gtest/gtest.h>

#include "control_test_window.h"

namespace UIControl {
namespace {

using testing::Argb;
using testing::PixelAt;

constexpr Argb kTransparent{0, 0, 0, 0};
constexpr Argb kRed{255, 255, 0, 0};

struct KeepCase {
  const char* name;
  int keptWidth, keptHeight;  // 0: nothing kept yet; else a red surface of that size
  OnReuse reuse;
  int width, height;
  bool made;
  bool sameSurface;
  Argb pixels;  // in both corners
};

void PrintTo(const KeepCase& c, std::ostream* os) {
  *os << c.name;
}

class KeptSurface : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeptSurface, IsHandedOutAgainOnlyWhileItsSizeHolds) {
  const KeepCase& c = GetParam();
  SurfacePtr kept;
  if (c.keptWidth > 0) {
    kept.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.keptWidth, c.keptHeight));
    CairoPtr dc(cairo_create(kept.get()));
    cairo_set_source_rgb(dc.get(), 1, 0, 0);
    cairo_paint(dc.get());
  }
  cairo_surface_t* before = kept.get();

  cairo_surface_t* surface = KeepImageSurface(kept, c.width, c.height, c.reuse);

  if (!c.made) {
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(kept.get(), nullptr) << "a surface of the old size is still kept";
    return;
  }
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface, kept.get());
  // A new surface is made before the old one goes, so they never share an address.
  EXPECT_EQ(surface == before, c.sameSurface);
  EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(cairo_image_surface_get_width(surface), c.width);
  EXPECT_EQ(cairo_image_surface_get_height(surface), c.height);
  EXPECT_EQ(PixelAt(surface, 0, 0), c.pixels);
  EXPECT_EQ(PixelAt(surface, c.width - 1, c.height - 1), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes,
    KeptSurface,
    ::testing::Values(KeepCase{"NothingKeptGivesANewTransparentOne", 0, 0, OnReuse::kKeepPixels, 30,
                               20, true, false, kTransparent},
                      KeepCase{"SameSizeClearedIsTheKeptOneTransparent", 30, 20, OnReuse::kClear,
                               30, 20, true, true, kTransparent},
                      KeepCase{"SameSizeKeepingPixelsIsTheKeptOneUntouched", 30, 20,
                               OnReuse::kKeepPixels, 30, 20, true, true, kRed},
                      KeepCase{"OtherWidthGivesANewTransparentOne", 30, 20, OnReuse::kKeepPixels,
                               40, 20, true, false, kTransparent},
                      KeepCase{"OtherHeightGivesANewTransparentOne", 30, 20, OnReuse::kClear, 30,
                               10, true, false, kTransparent},
                      KeepCase{"ASizeCairoRefusesDropsTheKeptOne", 30, 20, OnReuse::kClear, 40000,
                               10, false, false, kTransparent}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace UIControl
