// The drawing surface: strokes given as real window messages through the router, the
// annotation layer and the window painted into Cairo surfaces and read back. No display.
#include "uitoolkit/drawable_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "control_test_window.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "uitoolkit/edit_drawable.h"
#include "uitoolkit/fill_control.h"

namespace UIControl {
namespace {

using testing::Argb;
using testing::ControlTestWindow;
using testing::PixelAt;

constexpr Argb kTransparent{0, 0, 0, 0};
constexpr Argb kRed{255, 255, 0, 0};
constexpr Argb kPage{255, 200, 200, 200};

// Records the messages that reach the screen's filters (after the text box's turn).
class RecordingFilter : public IHostMessageFilter {
 public:
  int FilterMessage(WindowHandle, std::uint32_t message, WParam wparam, LParam) override {
    if (message == kWmKeyDown || message == kWmTextInput)
      seen.push_back({message, wparam});
    return 0;
  }
  std::vector<std::pair<std::uint32_t, WParam>> seen;
};

// A 640 × 360 window: a grey page with the surface over it, like a presentation page.
class Scene {
 public:
  explicit Scene(ControlTestWindow& window) : window_(window) {
    auto page = window.Add<FillControl>(window.root(), "inherite", {});
    page->SetColor(200, 200, 200);
    surface = window.Add<DrawableControl>(page.get(), "inherite", {});
    surface->OnCreate();
    window.Start();
    window.GetAdapter()->AddMessageFilter(&filter);
  }
  ~Scene() { window_.GetAdapter()->RemoveMessageFilter(&filter); }

  void Press(int x, int y) { window_.Send(kWmLButtonDown, kMkLButton, MakeLParam(x, y)); }
  void Move(int x, int y) { window_.Send(kWmMouseMove, kMkLButton, MakeLParam(x, y)); }
  void Release(int x, int y) { window_.Send(kWmLButtonUp, 0, MakeLParam(x, y)); }
  void Drag(const std::vector<Point>& path) {
    Press(path.front().x, path.front().y);
    for (std::size_t i = 1; i + 1 < path.size(); ++i)
      Move(path[i].x, path[i].y);
    Release(path.back().x, path.back().y);
  }
  void Stroke(const char* tool, const std::vector<Point>& path) {
    surface->SetTool(tool);
    Drag(path);
  }
  bool Type(const char* text) { return window_.Send(kWmTextInput, reinterpret_cast<WParam>(text)); }
  bool KeyDown(WParam key) { return window_.Send(kWmKeyDown, key); }
  // The window loses the keyboard focus (the desktop activated another window).
  void KillFocus() { window_.Send(kWmKillFocus); }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  // The surface painted alone onto a transparent picture of the window's size: the
  // annotations as every paint of the window lays them over the page, transparent where
  // nothing is drawn.
  SurfacePtr Layer() {
    SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, window_.windows.width,
                                                  window_.windows.height));
    CairoPtr dc(cairo_create(picture.get()));
    surface->Paint(dc.get());
    return picture;
  }

  RefPtr<DrawableControl> surface;
  RecordingFilter filter;

 private:
  ControlTestWindow& window_;
};

// Non-transparent pixels of `layer` outside `inside`.
int PixelsOutside(cairo_surface_t* layer, const Rect& inside) {
  int count = 0;
  for (int y = 0; y < cairo_image_surface_get_height(layer); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(layer); ++x) {
      if (PixelAt(layer, x, y).a != 0 && !inside.Contains({x, y}))
        ++count;
    }
  }
  return count;
}

// Rows of `layer` that hold at least one pixel of the colour (r, g, b).
std::vector<int> RowsWithColour(cairo_surface_t* layer, int r, int g, int b) {
  std::vector<int> rows;
  for (int y = 0; y < cairo_image_surface_get_height(layer); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(layer); ++x) {
      Argb p = PixelAt(layer, x, y);
      if (p.a == 255 && p.r == r && p.g == g && p.b == b) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

bool SameLayers(cairo_surface_t* a, cairo_surface_t* b) {
  int height = cairo_image_surface_get_height(a);
  int stride = cairo_image_surface_get_stride(a);
  return height == cairo_image_surface_get_height(b) &&
         stride == cairo_image_surface_get_stride(b) &&
         std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(height) * stride) == 0;
}

struct ShapeCase {
  const char* name;
  const char* tool;
  std::vector<Point> path;
  std::vector<std::pair<Point, Argb>> expected;  // layer pixels
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, DrawTheirGeometryIntoTheLayer) {
  const ShapeCase& c = GetParam();
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.Stroke(c.tool, c.path);
  EXPECT_FALSE(scene.surface->strokeInProgress());
  SurfacePtr layer = scene.Layer();
  ASSERT_TRUE(layer);
  for (const auto& [point, colour] : c.expected)
    EXPECT_EQ(PixelAt(layer.get(), point.x, point.y), colour) << "at " << point.x << "," << point.y;
}

INSTANTIATE_TEST_SUITE_P(
    DrawingSurface,
    Shapes,
    ::testing::Values(
        ShapeCase{"PencilClickDrawsNothing",
                  "pencil",
                  {{50, 50}, {50, 50}},
                  {{{50, 50}, kTransparent}, {{51, 50}, kTransparent}}},
        ShapeCase{"PencilDragIsARedLineOfWidthThree",
                  "pencil",
                  {{10, 20}, {40, 20}, {70, 20}},
                  {{{25, 20}, kRed}, {{55, 19}, kRed}, {{55, 21}, kRed}, {{55, 23}, kTransparent}}},
        // 5 pixels long: drawn 10 long, the head reaching 5 beyond the mouse.
        ShapeCase{"ShortArrowIsTenLong",
                  "arrow",
                  {{100, 100}, {105, 100}},
                  {{{100, 100}, kRed},
                   {{108, 100}, kRed},
                   {{109, 100}, kRed},
                   {{100, 104}, kRed},
                   {{112, 100}, kTransparent},
                   {{100, 107}, kTransparent}}},
        ShapeCase{"ArrowHeadAtTheEnd",
                  "arrow",
                  {{100, 100}, {200, 100}},
                  {{{150, 100}, kRed},
                   {{150, 103}, kTransparent},
                   {{191, 104}, kRed},
                   {{199, 100}, kRed},
                   {{202, 100}, kTransparent}}},
        // At an angle the head turns with the shaft: both wings beside the axis near the
        // end are drawn, nothing past the end, the shaft stays thin.
        ShapeCase{"ArrowAt45DegreesKeepsItsHead",
                  "arrow",
                  {{100, 100}, {200, 200}},
                  {{{150, 150}, kRed},
                   {{153, 147}, kTransparent},
                   {{147, 153}, kTransparent},
                   {{195, 195}, kRed},
                   {{192, 196}, kRed},
                   {{196, 192}, kRed},
                   {{202, 202}, kTransparent}}},
        ShapeCase{"ArrowStraightDownKeepsItsHead",
                  "arrow",
                  {{100, 100}, {100, 200}},
                  {{{100, 150}, kRed},
                   {{104, 150}, kTransparent},
                   {{97, 192}, kRed},
                   {{103, 192}, kRed},
                   {{100, 196}, kRed},
                   {{100, 203}, kTransparent}}},
        ShapeCase{"ClickWithTheArrowDrawsNothing",
                  "arrow",
                  {{100, 100}, {100, 100}},
                  {{{100, 100}, kTransparent}, {{105, 100}, kTransparent}}},
        ShapeCase{"RectangleOutline",
                  "rectangle",
                  {{20, 20}, {60, 50}},
                  {{{40, 20}, kRed},
                   {{40, 19}, kRed},
                   {{20, 35}, kRed},
                   {{60, 35}, kRed},
                   {{40, 35}, kTransparent},
                   {{40, 23}, kTransparent}}},
        ShapeCase{"EllipseOutline",
                  "ellipse",
                  {{20, 20}, {80, 60}},
                  {{{50, 20}, kRed},
                   {{20, 40}, kRed},
                   {{80, 40}, kRed},
                   {{50, 60}, kRed},
                   {{50, 40}, kTransparent},
                   {{22, 22}, kTransparent}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrawingSurface, RectangleDrawnEitherWayRoundIsTheSame) {
  ControlTestWindow one(1, 640, 360);
  Scene a(one);
  a.Stroke("rectangle", {{20, 30}, {45, 40}, {90, 70}});
  // Painted before the second window's fake window system takes over from the first's.
  SurfacePtr la = a.Layer();
  ControlTestWindow two(2, 640, 360);
  Scene b(two);
  b.Stroke("rectangle", {{90, 70}, {40, 50}, {20, 30}});
  SurfacePtr lb = b.Layer();
  EXPECT_EQ(PixelAt(la.get(), 55, 30), kRed);
  EXPECT_TRUE(SameLayers(la.get(), lb.get()));
}

TEST(DrawingSurface, EraserSquaresAreAnchoredAsDrawn) {
  struct Case {
    std::vector<Point> points;
    std::vector<Point> squares;
  } cases[] = {
      // A click: one square centred on it.
      {{{50, 50}, {50, 50}}, {{40, 40}}},
      // Down a vertical step: every 10 pixels, top-left corners on the path.
      {{{10, 10}, {10, 35}}, {{10, 10}, {10, 20}, {10, 30}}},
      // Across: every 2 pixels, y by truncating integer division.
      {{{0, 0}, {5, 3}}, {{0, 0}, {2, 1}, {4, 2}}},
      // Leftwards: from the smaller x, measured from the first point.
      {{{6, 10}, {0, 4}}, {{0, 4}, {2, 6}, {4, 8}, {6, 10}}},
  };
  for (const Case& c : cases) {
    EraserDrawable eraser;
    eraser.Begin(c.points.front());
    for (std::size_t i = 1; i + 1 < c.points.size(); ++i)
      eraser.Move(c.points[i]);
    eraser.End(c.points.back());
    EXPECT_EQ(eraser.Squares(), c.squares);
  }
}

TEST(DrawingSurface, EraserClickClearsItsSquareAndThePageShowsThrough) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  // A thick red band from stacked pencil lines.
  for (int y = 40; y <= 60; y += 2)
    scene.Stroke("pencil", {{20, y}, {120, y}});
  scene.Stroke("eraser", {{70, 50}, {70, 50}});
  SurfacePtr layer = scene.Layer();
  EXPECT_EQ(PixelAt(layer.get(), 62, 42), kTransparent);
  EXPECT_EQ(PixelAt(layer.get(), 77, 57), kTransparent);
  EXPECT_EQ(PixelAt(layer.get(), 58, 50), kRed);
  EXPECT_EQ(PixelAt(layer.get(), 82, 50), kRed);
  // In the window: the page where the eraser went, red around it.
  SurfacePtr painted = window.Paint();
  EXPECT_EQ(PixelAt(painted.get(), 70, 50), kPage);
  EXPECT_EQ(PixelAt(painted.get(), 58, 50), kRed);
  EXPECT_EQ(PixelAt(painted.get(), 300, 300), kPage);
}

// Every paint draws the annotations as they are now: a stroke since cleared or erased
// never shows again, including after the surface changed size.
TEST(DrawingSurface, EveryPaintShowsTheAnnotationsAsTheyAreNow) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.Stroke("rectangle", {{20, 20}, {120, 80}});
  SurfacePtr first = window.Paint();
  EXPECT_EQ(PixelAt(first.get(), 20, 50), kRed);

  scene.surface->Clear();
  scene.Stroke("pencil", {{300, 200}, {400, 200}});
  SurfacePtr second = window.Paint();
  EXPECT_EQ(PixelAt(second.get(), 20, 50), kPage) << "a cleared stroke still shows";
  EXPECT_EQ(PixelAt(second.get(), 350, 200), kRed);

  scene.Stroke("eraser", {{350, 200}, {350, 200}});
  SurfacePtr third = window.Paint();
  EXPECT_EQ(PixelAt(third.get(), 350, 200), kPage) << "an erased line still shows";
  EXPECT_EQ(PixelAt(third.get(), 310, 200), kRed);

  // The window grows, the surface with it: the line stays, the new part is the page.
  window.windows.width = 800;
  window.windows.height = 450;
  window.Send(kWmSize, 0, MakeLParam(800, 450));
  scene.Stroke("pencil", {{700, 420}, {780, 420}});
  SurfacePtr larger = window.Paint();
  EXPECT_EQ(PixelAt(larger.get(), 310, 200), kRed);
  EXPECT_EQ(PixelAt(larger.get(), 740, 420), kRed);
  EXPECT_EQ(PixelAt(larger.get(), 350, 200), kPage);
  EXPECT_EQ(PixelAt(larger.get(), 20, 50), kPage);

  scene.surface->Clear();
  SurfacePtr empty = window.Paint();
  EXPECT_EQ(PixelAt(empty.get(), 740, 420), kPage);
  EXPECT_EQ(PixelAt(empty.get(), 310, 200), kPage);
}

TEST(DrawingSurface, ClearRemovesEveryStrokeAndAToolNotOfTheSixClearsTheTool) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.Stroke("pencil", {{10, 10}, {90, 10}});
  scene.Stroke("ellipse", {{10, 20}, {90, 80}});
  EXPECT_EQ(scene.surface->drawables().size(), 2u);
  scene.surface->Clear();
  EXPECT_TRUE(scene.surface->drawables().empty());
  EXPECT_EQ(PixelsOutside(scene.Layer().get(), {}), 0);

  scene.surface->SetTool("brush");
  scene.Drag({{10, 10}, {50, 50}});
  EXPECT_EQ(scene.surface->tool(), "");
  EXPECT_TRUE(scene.surface->drawables().empty());
}

// ---- text

constexpr std::uint32_t kBlueRef = 0x00FF0000;   // "color18"
constexpr std::uint32_t kGreenRef = 0x0000FF00;  // "color15"

TEST(DrawingSurface, TextIsWrappedAndClippedToItsBox) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTextColor(kBlueRef);
  scene.surface->SetTextSize(24);
  scene.surface->SetTool("text");
  scene.Press(100, 100);
  scene.Release(100, 100);
  ASSERT_TRUE(scene.surface->textBoxOpen());
  // From the click to right − 3 (400 at most) and bottom − 78.
  EXPECT_EQ(scene.surface->openTextBox()->placement().box, (Rect{100, 100, 500, 282}));
  EXPECT_EQ(scene.surface->openTextBox()->placement().frame, (Rect{97, 97, 500, 282}));
  // Far more text than fits: a long word, then many short lines.
  std::string text = "有理数的乘法和除法是数学课的重要内容abcdefghijklmnopqrstuvwxyz有理数的乘法";
  ASSERT_TRUE(scene.Type(text.c_str()));
  SurfacePtr open = scene.Layer();
  // Frame and text while typing.
  EXPECT_FALSE(RowsWithColour(open.get(), 0x54, 0xC6, 0xE2).empty());
  std::vector<int> rows = RowsWithColour(open.get(), 0, 0, 255);
  ASSERT_FALSE(rows.empty());
  EXPECT_GT(rows.back() - rows.front(), 40) << "the text wraps onto a second line";
  for (int i = 0; i < 12; ++i) {
    scene.KeyDown(kVkReturn);
    scene.Type("末行");
  }
  scene.KillFocus();
  EXPECT_FALSE(scene.surface->textBoxOpen());
  EXPECT_FALSE(scene.surface->strokeInProgress());
  ASSERT_EQ(scene.surface->drawables().size(), 1u);
  SurfacePtr done = scene.Layer();
  // Nothing outside the box, no frame any more, and the last line is in view.
  EXPECT_EQ(PixelsOutside(done.get(), {100, 100, 500, 282}), 0);
  rows = RowsWithColour(done.get(), 0, 0, 255);
  ASSERT_FALSE(rows.empty());
  EXPECT_GT(rows.back(), 282 - 40);
  EXPECT_EQ(RowsWithColour(done.get(), 0x54, 0xC6, 0xE2).size(), 0u);
}

TEST(DrawingSurface, TextBoxIsAtMostFourHundredByThreeHundred) {
  ControlTestWindow window(1, 1000, 800);
  Scene scene(window);
  scene.surface->SetTool("text");
  scene.Click(10, 20);
  ASSERT_TRUE(scene.surface->textBoxOpen());
  EXPECT_EQ(scene.surface->openTextBox()->placement().box, (Rect{10, 20, 410, 320}));
}

TEST(DrawingSurface, GreenTextStaysVisibleAfterItIsCommitted) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTextColor(kGreenRef);
  scene.surface->SetTool("text");
  scene.Click(50, 50);
  scene.Type("Green 绿色");
  EXPECT_FALSE(RowsWithColour(scene.Layer().get(), 0, 255, 0).empty());
  scene.KillFocus();
  ASSERT_EQ(scene.surface->drawables().size(), 1u);
  EXPECT_FALSE(RowsWithColour(scene.Layer().get(), 0, 255, 0).empty());
  SurfacePtr painted = window.Paint();
  EXPECT_FALSE(RowsWithColour(painted.get(), 0, 255, 0).empty());
}

TEST(DrawingSurface, TextClickWhereNoBoxFitsEndsTheStrokeCleanly) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTool("text");
  // The bottom 78 pixels: no box.
  scene.Press(100, 300);
  EXPECT_FALSE(scene.surface->textBoxOpen());
  EXPECT_FALSE(scene.surface->strokeInProgress());
  EXPECT_EQ(window.GetAdapter()->GetCaptureControl(), nullptr);
  EXPECT_EQ(window.GetAdapter()->GetKeyboardClient(), nullptr);
  scene.Release(100, 300);
  EXPECT_TRUE(scene.surface->drawables().empty());
  // Keys still reach the screen, and the next stroke works.
  scene.KeyDown(kVkRight);
  EXPECT_EQ(scene.filter.seen.size(), 1u);
  scene.Stroke("pencil", {{10, 10}, {60, 10}});
  EXPECT_EQ(scene.surface->drawables().size(), 1u);
  EXPECT_EQ(PixelAt(scene.Layer().get(), 30, 10), kRed);
}

TEST(DrawingSurface, OpenTextBoxKeepsTheKeysAndEnterAndBackspaceEdit) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTextSize(20);
  scene.surface->SetTool("text");
  scene.Click(40, 40);
  ASSERT_TRUE(scene.surface->textBoxOpen());
  EXPECT_TRUE(scene.Type("ab"));
  EXPECT_TRUE(scene.KeyDown(kVkReturn));
  EXPECT_TRUE(scene.Type("汉字"));
  EXPECT_TRUE(scene.KeyDown(kVkBack));
  for (WParam arrow : {kVkLeft, kVkUp, kVkRight, kVkDown})
    EXPECT_TRUE(scene.KeyDown(arrow));
  EXPECT_EQ(scene.surface->openTextBox()->box().text(), "ab\n汉");
  // Nothing got past the box to the screen's filters.
  EXPECT_TRUE(scene.filter.seen.empty());

  scene.KillFocus();
  scene.KeyDown(kVkRight);
  ASSERT_EQ(scene.filter.seen.size(), 1u);
  EXPECT_EQ(scene.filter.seen[0].second, kVkRight);
}

TEST(DrawingSurface, EmptyTextBoxLeavesNoDrawableBehind) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTool("text");
  scene.Click(40, 40);
  ASSERT_TRUE(scene.surface->textBoxOpen());
  scene.KillFocus();
  EXPECT_FALSE(scene.surface->strokeInProgress());
  EXPECT_TRUE(scene.surface->drawables().empty());
}

TEST(DrawingSurface, ChangingTheToolLeavesTheBoxOpenUntilTheFocusGoes) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTool("text");
  scene.Click(40, 40);
  scene.Type("kept");
  scene.surface->SetTool("pencil");
  EXPECT_TRUE(scene.surface->textBoxOpen());
  EXPECT_TRUE(scene.surface->strokeInProgress());
  // A press inside the box leaves it open; one outside only commits it; the next draws.
  scene.Click(200, 120);
  EXPECT_TRUE(scene.surface->textBoxOpen());
  scene.Type(" too");
  scene.Click(500, 300);
  EXPECT_FALSE(scene.surface->textBoxOpen());
  EXPECT_FALSE(scene.surface->strokeInProgress());
  ASSERT_EQ(scene.surface->drawables().size(), 1u);
  EXPECT_EQ(static_cast<EditDrawable*>(scene.surface->drawables()[0].get())->box().text(),
            "kept too");
  scene.Drag({{200, 200}, {260, 200}});
  EXPECT_EQ(scene.surface->drawables().size(), 2u);
}

TEST(DrawingSurface, ClearDropsAnOpenTextBox) {
  ControlTestWindow window(1, 640, 360);
  Scene scene(window);
  scene.surface->SetTool("text");
  scene.Click(40, 40);
  scene.Type("dropped");
  scene.surface->Clear();
  EXPECT_FALSE(scene.surface->textBoxOpen());
  EXPECT_FALSE(scene.surface->strokeInProgress());
  EXPECT_TRUE(scene.surface->drawables().empty());
  EXPECT_EQ(window.GetAdapter()->GetKeyboardClient(), nullptr);
  EXPECT_FALSE(scene.Type("lost"));
  EXPECT_EQ(PixelsOutside(scene.Layer().get(), {}), 0);
  // The next click opens a new box.
  scene.Click(60, 60);
  EXPECT_TRUE(scene.surface->textBoxOpen());
}

// With a real message loop the stroke ends on the posted message: a press on the
// surface while a box is open commits it and opens nothing new.
TEST(DrawingSurface, PressWhileTheBoxIsOpenCommitsItAndEndsTheStrokeOnThePostedMessage) {
  platform::MessageLoop loop;
  std::unique_ptr<ControlTestWindow> window;
  platform::MessageWindow target([&](std::uint32_t id, WParam w, LParam l) {
    LResult result = 0;
    window->Send(id, w, l, &result);
    if (id == kWmUser + 1)
      loop.PostQuit(0);
    return result;
  });
  window = std::make_unique<ControlTestWindow>(target.handle(), 640, 360);
  {
    Scene scene(*window);
    scene.surface->SetTool("text");
    scene.Click(40, 40);
    scene.Type("第一");
    // The window's screen gives the window the focus on every press, as the room's does.
    scene.Press(500, 300);
    EXPECT_FALSE(scene.surface->textBoxOpen());
    EXPECT_TRUE(scene.surface->strokeInProgress()) << "ends on the posted message";
    scene.Release(500, 300);
    ASSERT_TRUE(platform::PostMessage(target.handle(), kWmUser + 1));
    loop.Run();
    EXPECT_FALSE(scene.surface->strokeInProgress());
    EXPECT_FALSE(scene.surface->textBoxOpen());
    ASSERT_EQ(scene.surface->drawables().size(), 1u);
  }
  window.reset();
}

}  // namespace
}  // namespace UIControl
