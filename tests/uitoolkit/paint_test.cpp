// Painting of the tree into Cairo image surfaces through the router, checked by pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "support/child_process.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/checkbox_control.h"
#include "uitoolkit/fake_window_system.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/textlink_control.h"
#include "uitoolkit/ui_host_window_adapter.h"

namespace UIControl {
namespace {

// SetUp registers this handle with the fake window system and Owner reports the same one, so
// messages, visibility and painting refer to one window.
constexpr WindowHandle kWindow = 9;

// Components are ints rather than bytes so that EXPECT_NEAR can subtract them and a failure prints
// numbers instead of characters.
struct Pixel {
  int a, r, g, b;
  bool operator==(const Pixel&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides of a
// failed comparison.
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "argb(" << p.a << "," << p.r << "," << p.g << "," << p.b << ")";
}

// Premultiplied components as Cairo stores them.
Pixel At(cairo_surface_t* surface, int x, int y) {
  // Cairo may hold back drawing; the flush completes it before the pixel memory is read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // Rows are stride bytes apart. Cairo keeps ARGB32 as a native-endian 32-bit word with alpha on
  // top, so the shifts work on either byte order: 0xFF0A141E gives {255, 10, 20, 30}. Nothing
  // checks the range here; x and y must lie inside the surface.
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  return {static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
          static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

// Writes a PNG of one colour (straight alpha) and returns its path.
std::string SolidPng(const TempDir& dir,
                     const std::string& name,
                     int w,
                     int h,
                     int r,
                     int g,
                     int b,
                     int a = 255) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  CairoPtr dc(cairo_create(s.get()));
  // SOURCE stores colour and alpha as given instead of blending them over what is there. Cairo
  // premultiplies on the way, so red 255 with alpha 128 is held as about 128 of red.
  cairo_set_operator(dc.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(dc.get(), r / 255.0, g / 255.0, b / 255.0, a / 255.0);
  cairo_paint(dc.get());
  std::string path = dir.Sub(name);
  cairo_surface_write_to_png(s.get(), path.c_str());
  return path;
}

// The host behind the router: it supplies the window handle and holds the router by value, so the
// two live and die together.
class Owner : public IHostWindow {
 public:
  Owner() : router(this) {}
  WindowHandle GetHwnd() const override { return kWindow; }
  UIHostWindowAdapter* GetAdapter() override { return &router; }
  UIHostWindowAdapter router;
};

// Runs a control tree without a real window. A test adds controls, calls Start to attach the root
// and lay it out, feeds mouse or size messages through Send, and reads pixels from what Paint
// returns. Siblings are painted in the order they were added, so a later one lies on top.
// Rectangles are in window coordinates after layout, and a changed rule needs a further kWmSize
// before it shows.
class PaintTest : public ::testing::Test {
 protected:
  // The root inherits the window's rectangle, 200 x 100 unless a test changes the size before
  // Start.
  void SetUp() override {
    windows_.windows.insert(kWindow);
    windows_.width = 200;
    windows_.height = 100;
    root_ = MakeRef<LayoutControl>();
    Adopt(root_.get(), "inherite", {});
  }
  // Sent while the router, the controls and the fake window system are still alive; the fixture's
  // members are destroyed after TearDown.
  void TearDown() override { Send(kWmDestroy); }

  template <class T>
  RefPtr<T> Add(UIControlBase* parent, const char* rule, Rect numbers) {
    // Identity and layout are set before OnCreate, and the control joins its parent last, already
    // complete. The caller gets its own reference and can go on changing the control after Start.
    RefPtr<T> control = MakeRef<T>();
    Adopt(control.get(), rule, numbers);
    control->OnCreate();
    parent->AddChild(control.get());
    return control;
  }
  void Adopt(UIControlBase* control, const char* rule, Rect numbers) {
    // The counter gives every control of the fixture, the root included, a different first number.
    // The address of numbers is good only during this call.
    control->SetIdentity(nextId_++, 0);
    control->SetLayout(rule, &numbers);
  }
  void Start() {
    // The root must be attached before the messages, since they reach the tree through the router.
    // The size message comes last and brings the first layout; without it the controls would have
    // no place to paint in.
    owner_.router.SetRoot(root_.get());
    Send(kWmCreate);
    Send(kWmSize, 0, MakeLParam(windows_.width, windows_.height));
  }
  // The result is dropped; the tests judge a message by the state and pixels it leaves behind.
  void Send(std::uint32_t message, WParam w = 0, LParam l = 0) {
    LResult result = 0;
    owner_.router.ProcessWindowMessage(kWindow, message, w, l, &result);
  }
  // Paints the window into a fresh surface (grey, so untouched pixels show).
  SurfacePtr Paint() {
    // A new Cairo image surface starts as transparent black, so a pixel nothing painted reads {0,
    // 0, 0, 0}.
    SurfacePtr target(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, windows_.width, windows_.height));
    CairoPtr dc(cairo_create(target.get()));
    // The drawing context travels in the WParam of the paint message. It is released on return,
    // while the surface goes to the caller, so later paints leave this picture unchanged.
    Send(kWmPaint, reinterpret_cast<WParam>(dc.get()));
    return target;
  }

  // Declared first, so it is built before the router and destroyed after it and the controls.
  testing::FakeWindowSystem windows_;
  Owner owner_;
  RefPtr<UIControlBase> root_;
  TempDir dir_;
  int nextId_ = 1;
};

// Alpha 0 and alpha 128 both come out as 255, with the colour neither dimmed nor blended.
TEST_F(PaintTest, FillIsOpaqueWhateverItsAlphaAndChildrenLieOnTop) {
  auto back = Add<FillControl>(root_.get(), "inherite", {});
  back->SetColor(10, 20, 30, 0);
  auto front = Add<FillControl>(back.get(), "relative:ltlt", {10, 10, 20, 20});
  front->SetColor(200, 100, 50, 128);
  Start();
  SurfacePtr picture = Paint();
  EXPECT_EQ(At(picture.get(), 5, 5), (Pixel{255, 10, 20, 30}));
  EXPECT_EQ(At(picture.get(), 15, 15), (Pixel{255, 200, 100, 50}));
  EXPECT_EQ(At(picture.get(), 20, 20), (Pixel{255, 10, 20, 30}));  // right/bottom exclusive
}

// The back buffer is cleared for every paint, and follows the window's size: what
// an earlier paint left (a control since hidden, a part outside a smaller window) never
// shows, and a larger window is painted whole.
TEST_F(PaintTest, EveryPaintStartsFromAClearBufferOfTheWindowsSize) {
  // Red covers the left half and blue the right, so each half shows separately whether old pixels
  // survive.
  auto left = Add<FillControl>(root_.get(), "absolute", {0, 0, 100, 100});
  left->SetColor(255, 0, 0);
  auto right = Add<FillControl>(root_.get(), "absolute", {100, 0, 200, 100});
  right->SetColor(0, 0, 255);
  Start();
  SurfacePtr first = Paint();
  EXPECT_EQ(At(first.get(), 50, 50), (Pixel{255, 255, 0, 0}));
  EXPECT_EQ(At(first.get(), 150, 50), (Pixel{255, 0, 0, 255}));

  left->SetVisible(false);
  SurfacePtr second = Paint();
  EXPECT_EQ(At(second.get(), 50, 50), (Pixel{0, 0, 0, 0})) << "the hidden control still shows";
  EXPECT_EQ(At(second.get(), 150, 50), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(first.get(), 50, 50), (Pixel{255, 255, 0, 0})) << "an earlier picture changed";

  // Wider: the blue control grows with it and is painted to the new edge.
  right->SetLayout("absolute", 100, 0, 300, 100);
  // Paint sizes its target from windows_, while the router learns the size from the message, so
  // both must be changed together. The message also applies the rule just given to the blue
  // control.
  windows_.width = 300;
  Send(kWmSize, 0, MakeLParam(300, 100));
  SurfacePtr larger = Paint();
  EXPECT_EQ(At(larger.get(), 299, 99), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(larger.get(), 50, 50), (Pixel{0, 0, 0, 0}));

  // Smaller again, the red control back: nothing of the larger picture.
  left->SetVisible(true);
  right->SetVisible(false);
  windows_.width = 120;
  windows_.height = 60;
  Send(kWmSize, 0, MakeLParam(120, 60));
  SurfacePtr smaller = Paint();
  EXPECT_EQ(At(smaller.get(), 50, 50), (Pixel{255, 255, 0, 0}));
  // Red ends at x = 100 and blue is hidden, so this pixel would show colour only if something of
  // an earlier picture were left.
  EXPECT_EQ(At(smaller.get(), 110, 50), (Pixel{0, 0, 0, 0}));
  // A second paint at an unchanged size shows that the buffer is cleared then too.
  SurfacePtr again = Paint();
  EXPECT_EQ(At(again.get(), 50, 50), (Pixel{255, 255, 0, 0}));
  EXPECT_EQ(At(again.get(), 110, 50), (Pixel{0, 0, 0, 0}));
}

// Asks for a paint of the window from inside its own paint, once, before the controls
// after it are drawn: what a control that runs a nested message loop may cause.
class NestedPaintControl : public UIControlBase {
 public:
  void Paint(cairo_t* dc) override {
    // The callback is taken out before it runs. The nested paint reaches this same control again
    // and then finds it empty; otherwise the paints would nest without end.
    if (std::function<void()> nested = std::exchange(onPaint, nullptr))
      nested();
    UIControlBase::Paint(dc);
  }
  std::function<void()> onPaint;
};

// Sizes and strides are compared first, and the && chain stops at a difference, so memcmp never
// reads past the smaller of two surfaces.
bool SamePictures(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int height = cairo_image_surface_get_height(a);
  const int stride = cairo_image_surface_get_stride(a);
  return cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
         height == cairo_image_surface_get_height(b) &&
         stride == cairo_image_surface_get_stride(b) &&
         std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(height) * stride) == 0;
}

// A paint asked for while a paint runs draws into a buffer of its own. In the outer
// paint's buffer it would clear what the outer paint drew so far and leave its own
// picture under what the outer paint draws next: a half-transparent image drawn twice.
TEST_F(PaintTest, APaintInsideAPaintLeavesBothPicturesAsAPaintAloneWouldBe) {
  // The order of adding matters: blue is drawn, then the nested paint runs, then the image is
  // drawn. The image covers x from 50 to 150, half over blue and half over nothing, so both a lost
  // background and a doubled image would be visible.
  auto back = Add<FillControl>(root_.get(), "absolute", {0, 0, 100, 100});
  back->SetColor(0, 0, 255);
  auto pump = Add<NestedPaintControl>(root_.get(), "absolute", {0, 0, 10, 10});
  auto half = Add<ImageControl>(root_.get(), "absolute", {50, 0, 150, 50});
  half->SetImage(SolidPng(dir_, "half.png", 4, 4, 255, 0, 0, 128));
  Start();
  // The window has been painted before: its back buffer has the window's size.
  SurfacePtr alone = Paint();

  SurfacePtr inner;
  // The callback is set after the first picture, so that one is painted without nesting and can
  // serve as the reference.
  pump->onPaint = [&] { inner = Paint(); };
  SurfacePtr outer = Paint();
  // Stops here if the callback never ran; the comparisons below would otherwise read through a
  // null surface.
  ASSERT_TRUE(inner) << "no paint inside the paint";
  // Over the transparent half a second drawing would raise alpha from 128 to about 128 + 128 * 127
  // / 255 = 192.
  EXPECT_EQ(At(outer.get(), 125, 25), At(alone.get(), 125, 25));
  EXPECT_EQ(At(outer.get(), 75, 25), At(alone.get(), 75, 25));
  EXPECT_TRUE(SamePictures(outer.get(), alone.get()));
  EXPECT_TRUE(SamePictures(inner.get(), alone.get()));
  // The window's buffer is still the one every later paint uses.
  EXPECT_TRUE(SamePictures(Paint().get(), alone.get()));
}

// A parent does not clip its children: the child lies wholly outside the 10 x 10 parent and still
// appears at its own coordinates.
TEST_F(PaintTest, AChildOutsideItsParentIsPaintedThereToo) {
  auto parent = Add<FillControl>(root_.get(), "absolute", {0, 0, 10, 10});
  parent->SetColor(0, 0, 255);
  auto child = Add<FillControl>(parent.get(), "absolute", {50, 50, 60, 60});
  child->SetColor(0, 255, 0);
  Start();
  SurfacePtr picture = Paint();
  EXPECT_EQ(At(picture.get(), 55, 55), (Pixel{255, 0, 255, 0}));
  EXPECT_EQ(At(picture.get(), 30, 30).a, 0);
}

TEST_F(PaintTest, HiddenControlsAndHiddenChildrenAreNotPainted) {
  auto a = Add<FillControl>(root_.get(), "absolute", {0, 0, 10, 10});
  a->SetColor(255, 0, 0);
  a->SetVisible(false);
  auto b = Add<FillControl>(root_.get(), "absolute", {20, 0, 30, 10});
  b->SetColor(0, 255, 0);
  // No colour is set because none is needed: a fill is opaque whatever its colour, so alpha 0 at
  // its place proves it was not painted.
  auto c = Add<FillControl>(b.get(), "absolute", {40, 0, 50, 10});
  // Hides the children of b but not b itself, which must still come out green.
  b->ShowChildren(false);
  Start();
  SurfacePtr picture = Paint();
  EXPECT_EQ(At(picture.get(), 5, 5).a, 0);
  EXPECT_EQ(At(picture.get(), 25, 5), (Pixel{255, 0, 255, 0}));
  EXPECT_EQ(At(picture.get(), 45, 5).a, 0);
}

TEST_F(PaintTest, NothingIsPaintedWhileTheWindowIsHidden) {
  auto fill = Add<FillControl>(root_.get(), "inherite", {});
  fill->SetColor(255, 0, 0);
  Start();
  // Hidden only after Start, so the fill already has its rectangle and the missing pixels come
  // from the window's visibility alone.
  windows_.hidden.insert(kWindow);
  SurfacePtr picture = Paint();
  EXPECT_EQ(At(picture.get(), 5, 5).a, 0);
}

TEST_F(PaintTest, ImagesStretchAndBlendPremultiplied) {
  std::string red = SolidPng(dir_, "red.png", 20, 20, 255, 0, 0);
  std::string halfRed = SolidPng(dir_, "half.png", 4, 4, 255, 0, 0, 128);
  std::string clear = SolidPng(dir_, "clear.png", 4, 4, 0, 255, 0, 0);
  auto back = Add<FillControl>(root_.get(), "inherite", {});
  back->SetColor(0, 0, 255);
  // This image is 20 x 20 in a 40 x 40 rectangle. A single colour keeps the expected value the
  // same wherever the scaling samples it.
  auto big = Add<ImageControl>(root_.get(), "absolute", {0, 0, 40, 40});
  EXPECT_EQ(big->SetImage(red), 1);
  EXPECT_EQ(big->SetImage(""), 0);
  auto half = Add<ImageControl>(root_.get(), "absolute", {100, 0, 110, 10});
  half->SetImage(halfRed);
  auto none = Add<ImageControl>(root_.get(), "absolute", {120, 0, 130, 10});
  none->SetImage(clear);
  auto missing = Add<ImageControl>(root_.get(), "absolute", {140, 0, 150, 10});
  missing->SetImage(dir_.Sub("no-such.png"));
  Start();

  SurfacePtr picture = Paint();
  // Corners are read because scaling that mixed in pixels from beyond the picture would fade the
  // edges first.
  EXPECT_EQ(At(picture.get(), 0, 0), (Pixel{255, 255, 0, 0}));
  EXPECT_EQ(At(picture.get(), 39, 39), (Pixel{255, 255, 0, 0}));  // stretched to 40 x 40
  EXPECT_EQ(At(picture.get(), 40, 40), (Pixel{255, 0, 0, 255}));
  // Half-transparent red over blue: 128 of red, the rest of blue.
  Pixel blended = At(picture.get(), 105, 5);
  EXPECT_EQ(blended.a, 255);
  // Red is 255 * 128 / 255 = 128 and blue 255 * (255 - 128) / 255 = 127; the tolerance of 1 allows
  // for rounding.
  EXPECT_NEAR(blended.r, 128, 1);
  EXPECT_NEAR(blended.b, 127, 1);
  EXPECT_EQ(At(picture.get(), 125, 5), (Pixel{255, 0, 0, 255}));  // transparent: unchanged
  EXPECT_EQ(At(picture.get(), 145, 5), (Pixel{255, 0, 0, 255}));  // unreadable: nothing

  // Alone on the transparent buffer, the half-transparent pixel stays premultiplied.
  back->SetVisible(false);
  picture = Paint();
  Pixel alone = At(picture.get(), 105, 5);
  EXPECT_EQ(alone.a, 128);
  EXPECT_NEAR(alone.r, 128, 1);

  // A new size rebuilds the scaled copy.
  big->SetLayout("absolute", 0, 0, 30, 30);
  // The window keeps its size; the message is sent only to have the new 30 x 30 rule laid out.
  Send(kWmSize, 0, MakeLParam(windows_.width, windows_.height));
  back->SetVisible(true);
  picture = Paint();
  EXPECT_EQ(At(picture.get(), 29, 29), (Pixel{255, 255, 0, 0}));
  // Inside the old 40 x 40 area but outside the new one, so blue here shows that the larger copy
  // is no longer drawn.
  EXPECT_EQ(At(picture.get(), 31, 31), (Pixel{255, 0, 0, 255}));
}

TEST_F(PaintTest, AnImageGivenItsOwnPathAgainShowsTheFileAsItIsNow) {
  // A new presentation writes its pages under the names of the last one.
  std::string page = SolidPng(dir_, "page1.png", 8, 8, 255, 0, 0);
  auto image = Add<ImageControl>(root_.get(), "absolute", {0, 0, 20, 20});
  image->SetImage(page);
  Start();
  // Painting once makes sure the red file has been used before it is overwritten. The temporary
  // surface lives until the end of the full expression, so At can read through the raw pointer.
  EXPECT_EQ(At(Paint().get(), 5, 5), (Pixel{255, 255, 0, 0}));

  SolidPng(dir_, "page1.png", 8, 8, 0, 255, 0);
  // The path is the same string as before, so a control that skipped the reload for an unchanged
  // path would still show red.
  image->SetImage(page);
  EXPECT_EQ(At(Paint().get(), 5, 5), (Pixel{255, 0, 255, 0}));
}

TEST_F(PaintTest, ButtonShowsThePictureOfItsStateAndTheDisabledOneWhenDisabled) {
  auto button = Add<ButtonControl>(root_.get(), "absolute", {10, 10, 50, 50});
  button->SetImages(
      SolidPng(dir_, "n.png", 8, 8, 255, 0, 0), SolidPng(dir_, "h.png", 8, 8, 0, 255, 0),
      SolidPng(dir_, "p.png", 8, 8, 0, 0, 255), SolidPng(dir_, "d.png", 8, 8, 128, 128, 128));
  Start();
  // Paints anew at each call, so every check sees the state left by the message just before it.
  auto colour = [&] { return At(Paint().get(), 30, 30); };

  EXPECT_EQ(colour(), (Pixel{255, 255, 0, 0}));
  Send(kWmMouseMove, 0, MakeLParam(30, 30));
  EXPECT_EQ(colour(), (Pixel{255, 0, 255, 0}));
  // The move must also have asked for a repaint; the test paints by itself and would not notice a
  // missing request.
  EXPECT_FALSE(windows_.invalidated.empty());
  Send(kWmLButtonDown, kMkLButton, MakeLParam(30, 30));
  EXPECT_EQ(colour(), (Pixel{255, 0, 0, 255}));
  // The pointer is still inside at the release, so the button goes back to its hover picture and
  // not to the normal one.
  Send(kWmLButtonUp, 0, MakeLParam(30, 30));
  EXPECT_EQ(colour(), (Pixel{255, 0, 255, 0}));
  Send(kWmMouseMove, 0, MakeLParam(100, 80));
  EXPECT_EQ(colour(), (Pixel{255, 255, 0, 0}));

  // Being disabled is not one of the button's states: GetState still says kNormal below while the
  // disabled picture is shown. The move that follows would turn an enabled button to hover.
  button->SetEnabled(false);
  EXPECT_EQ(colour(), (Pixel{255, 128, 128, 128}));
  Send(kWmMouseMove, 0, MakeLParam(30, 30));
  EXPECT_EQ(button->GetState(), ButtonControl::kNormal);
  EXPECT_EQ(colour(), (Pixel{255, 128, 128, 128}));
}

TEST_F(PaintTest, ButtonCaptionTakesTheColourOfTheStateAndTheHandCursorIsShown) {
  // On black, a high red or green value can come only from the caption.
  auto back = Add<FillControl>(root_.get(), "inherite", {});
  back->SetColor(0, 0, 0);
  auto button = Add<ButtonControl>(root_.get(), "absolute", {0, 0, 200, 100});
  button->SetText("确定 OK");
  button->SetNormalTextColor(255, 0, 0);
  button->SetHoverTextColor(0, 255, 0);
  Start();
  // Looks through the whole window for one strongly coloured pixel, since glyph shapes depend on
  // the font. The limit of 200 passes over faint antialiased edges.
  auto inked = [&](bool wantGreen) {
    SurfacePtr p = Paint();
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        Pixel px = At(p.get(), x, y);
        if ((wantGreen ? px.g : px.r) > 200)
          return true;
      }
    return false;
  };
  EXPECT_TRUE(inked(false));
  EXPECT_FALSE(inked(true));
  Send(kWmMouseMove, 0, MakeLParam(100, 50));
  // The hit code sits in the low word and the mouse message in the high one, as in the Windows
  // message. The move before it puts the pointer over the button whose cursor is wanted.
  Send(kWmSetCursor, kWindow, MakeLParam(kHtClient, kWmMouseMove));
  EXPECT_TRUE(inked(true));
  ASSERT_FALSE(windows_.cursors.empty());
  EXPECT_EQ(windows_.cursors.back(), CursorKind::kHand);
}

// Where the ink of a text lies in its 200 x 60 rectangle.
struct InkBox {
  // Starts inside out, so the first ink pixel sets all four edges, and right stays at -1 when
  // there is none.
  int left = 1000, top = 1000, right = -1, bottom = -1;
};

struct AlignCase {
  unsigned alignment;
  const char* where;  // horizontal: L C R; vertical: T M B
};

// Joins the painting fixture to the parameter, so each alignment gets a fresh window and tree.
class TextAlignment : public PaintTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignment, BitsPlaceTheLine) {
  auto back = Add<FillControl>(root_.get(), "inherite", {});
  back->SetColor(255, 255, 255);
  // Set before Start, which sends this size to the router and so fixes the rectangle the text is
  // aligned in.
  windows_.width = 200;
  windows_.height = 60;
  auto text = Add<TextControl>(root_.get(), "inherite", {});
  text->SetText("HH中");
  text->SetTextColor(0, 0, 0);
  text->SetFontHeight(14);
  // Bits are only ever added: alignment given in two steps must act as their union.
  text->AddAlignment(GetParam().alignment & 0x0F);
  // For 18 the two steps are 2 and 16. If the second replaced the first, the text would be centred
  // vertically but no longer horizontally.
  text->AddAlignment(GetParam().alignment & 0xF0);
  Start();
  SurfacePtr p = Paint();
  InkBox ink;
  // Black text on white: a red value below 128 counts as ink, which leaves out the paler edge
  // pixels.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (At(p.get(), x, y).r < 128) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  ASSERT_GE(ink.right, 0) << "no text drawn";
  int cx = (ink.left + ink.right) / 2;
  int cy = (ink.top + ink.bottom) / 2;
  char h = GetParam().where[0];
  char v = GetParam().where[1];
  // The limits are loose because glyphs have blank space around them that varies with the font;
  // they only need to tell the three positions apart in 200 x 60.
  if (h == 'L') {
    EXPECT_LT(ink.left, 5);
  }
  if (h == 'C') {
    EXPECT_NEAR(cx, 100, 6);
  }
  if (h == 'R') {
    EXPECT_GT(ink.right, 194);
  }
  if (v == 'T') {
    EXPECT_LT(ink.top, 8);
  }
  if (v == 'M') {
    EXPECT_NEAR(cy, 30, 6);
  }
  if (v == 'B') {
    EXPECT_GT(ink.bottom, 48);
  }
}

// 2 centres and 4 puts the line right, with 2 winning in 6; 16 is the vertical middle and 32 the
// bottom. With neither of those two, a left-aligned line sits at the bottom, as for 0 and 8, but a
// centred or right-aligned one at the top, as for 10 and 12.
INSTANTIATE_TEST_SUITE_P(Bits,
                         TextAlignment,
                         ::testing::Values(AlignCase{0, "LB"},
                                           AlignCase{1, "LB"},
                                           AlignCase{8, "LB"},
                                           AlignCase{9, "LB"},
                                           AlignCase{18, "CM"},
                                           AlignCase{34, "CB"},
                                           AlignCase{20, "RM"},
                                           AlignCase{6, "CT"},
                                           AlignCase{10, "CT"},
                                           AlignCase{12, "RT"},
                                           AlignCase{17, "LM"}));

TEST_F(PaintTest, EmptyTextPaintsNeitherItselfNorItsChildren) {
  auto text = Add<TextControl>(root_.get(), "inherite", {});
  auto child = Add<FillControl>(text.get(), "absolute", {0, 0, 10, 10});
  child->SetColor(255, 0, 0);
  Start();
  EXPECT_EQ(At(Paint().get(), 5, 5).a, 0);
  // The text alone is changed, with no new layout: the child had its rectangle already and was
  // held back just by the paint.
  text->SetText("x");
  EXPECT_EQ(At(Paint().get(), 5, 5), (Pixel{255, 255, 0, 0}));
}

}  // namespace
}  // namespace UIControl

namespace UIControl {
namespace {

TEST_F(PaintTest, CheckBoxFlipsOnPressAndDrawsItsBoxAndMarkCentredAtTheLeft) {
  auto box = Add<CheckboxControl>(root_.get(), "absolute", {0, 0, 100, 30});
  // Pictures 0 to 2 are all red, so the checks do not depend on where the pointer is; 3 is the one
  // shown when disabled.
  box->SetBoxImage(0, SolidPng(dir_, "b0.png", 4, 4, 255, 0, 0));
  box->SetBoxImage(1, SolidPng(dir_, "b1.png", 4, 4, 255, 0, 0));
  box->SetBoxImage(2, SolidPng(dir_, "b2.png", 4, 4, 255, 0, 0));
  box->SetBoxImage(3, SolidPng(dir_, "b3.png", 4, 4, 128, 128, 128));
  box->SetCheckImage(SolidPng(dir_, "mark.png", 4, 4, 0, 0, 255));
  auto radio = Add<RadioButtonControl>(root_.get(), "absolute", {0, 50, 100, 80});
  Start();

  // A 16-pixel box, (30 - 16) / 2 = 7 pixels from the top.
  EXPECT_EQ(At(Paint().get(), 8, 15), (Pixel{255, 255, 0, 0}));
  // The box covers rows 7 to 22 and columns 0 to 15, so y = 5 lies above it and x = 20 to its
  // right.
  EXPECT_EQ(At(Paint().get(), 8, 5).a, 0);
  EXPECT_EQ(At(Paint().get(), 20, 15).a, 0);
  // The press is at x = 50, well right of the box: the whole rectangle of the control reacts.
  Send(kWmLButtonDown, kMkLButton, MakeLParam(50, 15));
  Send(kWmLButtonUp, 0, MakeLParam(50, 15));
  EXPECT_TRUE(box->IsChecked());
  EXPECT_EQ(At(Paint().get(), 8, 15), (Pixel{255, 0, 0, 255}));
  // SetChecked returns 1 only when the value changes. The second call also removes the mark, which
  // would otherwise cover the grey box checked next.
  EXPECT_EQ(box->SetChecked(true), 0);
  EXPECT_EQ(box->SetChecked(false), 1);
  box->SetEnabled(false);
  EXPECT_EQ(At(Paint().get(), 8, 15), (Pixel{255, 128, 128, 128}));

  // A radio button is set by its owner, never by a press.
  Send(kWmLButtonDown, kMkLButton, MakeLParam(50, 65));
  Send(kWmLButtonUp, 0, MakeLParam(50, 65));
  EXPECT_FALSE(radio->IsChecked());
  EXPECT_EQ(radio->GetState(), 1);
}

// Underlining follows the pointer unless it is kept, and enabling or disabling changes the colour
// of the inner text at once, without a paint.
TEST_F(PaintTest, TextLinkUnderlinesWhileHoveredAndTakesTheDisabledColour) {
  auto link = Add<TextlinkControl>(root_.get(), "absolute", {0, 0, 100, 20});
  link->SetNormalColor(12, 109, 255);
  link->SetDisabledColor(200, 200, 200);
  link->SetText("立即免费注册");
  auto kept = Add<TextlinkControl>(root_.get(), "absolute", {0, 40, 100, 60});
  kept->SetNormalColor(0, 0, 0);
  kept->SetDisabledColor(0, 0, 0);
  kept->SetText("保持下划线");
  kept->SetKeepUnderline(true);
  Start();

  EXPECT_FALSE(link->TextPart()->GetUnderline());
  Send(kWmMouseMove, 0, MakeLParam(10, 10));
  EXPECT_TRUE(link->TextPart()->GetUnderline());
  Send(kWmSetCursor, kWindow, MakeLParam(kHtClient, kWmMouseMove));
  ASSERT_FALSE(windows_.cursors.empty());
  EXPECT_EQ(windows_.cursors.back(), CursorKind::kHand);
  // This point lies on the second link, so the first must lose its underline although the pointer
  // is still over a link.
  Send(kWmMouseMove, 0, MakeLParam(10, 50));
  EXPECT_FALSE(link->TextPart()->GetUnderline());
  // Now outside both links: the kept underline does not depend on hovering.
  Send(kWmMouseMove, 0, MakeLParam(150, 90));
  EXPECT_TRUE(kept->TextPart()->GetUnderline());

  link->SetEnabled(false);
  EXPECT_EQ(link->TextPart()->GetTextColor(), Color(200, 200, 200));
  link->SetEnabled(true);
  EXPECT_EQ(link->TextPart()->GetTextColor(), Color(12, 109, 255));
}

// Both rectangles are empty, one without height and one without width, yet each gives a line one
// pixel thick.
TEST_F(PaintTest, ColourLineRunsAlongItsRectangle) {
  auto line = Add<ColorLineControl>(root_.get(), "absolute", {10, 50, 90, 50});
  line->SetColor(204, 204, 204);
  auto down = Add<ColorLineControl>(root_.get(), "absolute", {150, 10, 150, 90});
  down->SetColor(0, 0, 0);
  Start();
  SurfacePtr p = Paint();
  EXPECT_EQ(At(p.get(), 50, 50), (Pixel{255, 204, 204, 204}));
  EXPECT_EQ(At(p.get(), 10, 50), (Pixel{255, 204, 204, 204}));
  // A Cairo stroke along whole coordinates would spread over two rows at half strength. Full
  // colour in row 50 and nothing in 49 or 51 shows that the line falls on exactly one.
  EXPECT_EQ(At(p.get(), 50, 49).a, 0);
  EXPECT_EQ(At(p.get(), 50, 51).a, 0);
  EXPECT_EQ(At(p.get(), 95, 50).a, 0);
  EXPECT_EQ(At(p.get(), 150, 40), (Pixel{255, 0, 0, 0}));
  EXPECT_EQ(At(p.get(), 151, 40).a, 0);
}

}  // namespace
}  // namespace UIControl
