// DibControl: bottom-up pictures with their own row padding, stretching, blanking, the
// 100 ms repaint throttle on a driven clock, and the adapter's thread and visibility
// rules.
#include "uitoolkit/dib_control.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "control_test_window.h"
#include "uitoolkit/fill_control.h"

namespace UIControl {
namespace {

using testing::Argb;
using testing::ControlTestWindow;
using testing::PixelAt;

constexpr WindowHandle kWindow = 21;

// A bottom-up picture whose pixel (x, y) (y from the top) has the colour
// (r, g, b) = (10 + x, 100 + y, 200); rows are `rowBytes` apart, padding filled with 0xEE.
std::vector<std::uint8_t> MakePicture(int width, int height, int bytesPerPixel, int rowBytes) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rowBytes) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bytes.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + x * bytesPerPixel;
      p[0] = 200;
      p[1] = static_cast<std::uint8_t>(100 + y);
      p[2] = static_cast<std::uint8_t>(10 + x);
      if (bytesPerPixel == 4)
        p[3] = 0;  // a camera's unused fourth byte: the picture is opaque anyway
    }
  }
  return bytes;
}

DibFrame FrameOf(const std::vector<std::uint8_t>& bytes, int w, int h, int bpp, int rowBytes) {
  DibFrame frame;
  frame.width = w;
  frame.height = h;
  frame.bytesPerRow = rowBytes;
  frame.planes = 1;
  frame.bitsPerPixel = static_cast<std::uint16_t>(bpp);
  frame.pixels = bytes.data();
  return frame;
}

class DibControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    back_ = window_.Add<FillControl>(window_.root(), "inherite", {});
    back_->SetColor(0, 0, 255);
    dib_ = window_.Add<DibControl>(window_.root(), "absolute", {20, 10, 20 + 5, 10 + 4});
    dib_->SetClock([this] { return now_; });
  }

  ControlTestWindow window_{kWindow};
  RefPtr<FillControl> back_;
  RefPtr<DibControl> dib_;
  std::int64_t now_ = 5000;
};

struct Layout {
  const char* what;
  int bytesPerPixel;
  int rowBytes;
};

TEST_F(DibControlTest, RowsComeBottomUpWithTheirOwnPadding) {
  window_.Start();
  for (const Layout& c : {Layout{"24-bit, no padding", 3, 15}, Layout{"24-bit, padded", 3, 20},
                          Layout{"32-bit", 4, 20}, Layout{"32-bit, padded", 4, 28}}) {
    SCOPED_TRACE(c.what);
    auto bytes = MakePicture(5, 4, c.bytesPerPixel, c.rowBytes);
    ASSERT_EQ(dib_->SetFrame(FrameOf(bytes, 5, 4, c.bytesPerPixel * 8, c.rowBytes)), 1);
    bytes.assign(bytes.size(), 0);  // the control keeps its own copy
    SurfacePtr picture = window_.Paint();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(PixelAt(picture.get(), 20 + x, 10 + y), (Argb{255, 10 + x, 100 + y, 200}))
            << x << "," << y;
    }
    EXPECT_EQ(PixelAt(picture.get(), 25, 10), (Argb{255, 0, 0, 255}));  // outside: the back
  }
}

TEST_F(DibControlTest, PicturesStretchToTheRectangle) {
  dib_->SetLayout("absolute", 0, 0, 100, 50);
  window_.Start();
  std::vector<std::uint8_t> bytes(2 * 4, 0);
  // Two pixels side by side, one row: red on the left, green on the right (BGR).
  bytes[2] = 255;
  bytes[4] = 255;
  ASSERT_EQ(dib_->SetFrame(FrameOf(bytes, 2, 1, 24, 8)), 1);
  SurfacePtr picture = window_.Paint();
  EXPECT_EQ(PixelAt(picture.get(), 2, 2), (Argb{255, 255, 0, 0}));
  EXPECT_EQ(PixelAt(picture.get(), 2, 47), (Argb{255, 255, 0, 0}));
  EXPECT_EQ(PixelAt(picture.get(), 97, 47), (Argb{255, 0, 255, 0}));
  EXPECT_EQ(PixelAt(picture.get(), 100, 25), (Argb{255, 0, 0, 255}));
}

TEST_F(DibControlTest, AnAllZeroFrameOrAnUnusableOneBlanksAndOnlyTheChildrenShow) {
  auto child = window_.Add<FillControl>(dib_.get(), "absolute", {20, 10, 21, 11});
  child->SetColor(0, 255, 0);
  window_.Start();
  auto bytes = MakePicture(5, 4, 3, 16);
  struct Case {
    const char* what;
    DibFrame frame;
  };
  DibFrame narrowRows = FrameOf(bytes, 5, 4, 24, 12);  // rows shorter than 5 pixels
  DibFrame eightBit = FrameOf(bytes, 5, 4, 8, 16);
  for (const Case& c : {Case{"all zero", DibFrame{}}, Case{"rows too short", narrowRows},
                        Case{"8 bits per pixel", eightBit}}) {
    SCOPED_TRACE(c.what);
    dib_->SetFrame(FrameOf(bytes, 5, 4, 24, 16));
    ASSERT_TRUE(dib_->HasPicture());
    EXPECT_EQ(dib_->SetFrame(c.frame), 1);
    EXPECT_FALSE(dib_->HasPicture());
    SurfacePtr picture = window_.Paint();
    EXPECT_EQ(PixelAt(picture.get(), 20, 10), (Argb{255, 0, 255, 0}));  // the child
    EXPECT_EQ(PixelAt(picture.get(), 22, 12), (Argb{255, 0, 0, 255}));  // the back shows
  }
}

TEST_F(DibControlTest, RepaintsAtMostEveryHundredMillisecondsButKeepsTheNewestFrame) {
  window_.Start();
  auto first = MakePicture(5, 4, 3, 15);
  auto second = MakePicture(5, 4, 3, 15);
  second[2] = 77;  // bottom-left pixel's red
  auto& invalidated = window_.windows.invalidated;

  invalidated.clear();
  dib_->SetFrame(FrameOf(first, 5, 4, 24, 15));
  EXPECT_EQ(invalidated.size(), 1u);  // the first frame always repaints
  EXPECT_EQ(invalidated.back(), (Rect{20, 10, 25, 14}));

  now_ += 50;
  dib_->SetFrame(FrameOf(second, 5, 4, 24, 15));
  EXPECT_EQ(invalidated.size(), 1u);  // 50 ms later: stored, no repaint of its own
  // Whatever paints the window next shows the newest frame.
  EXPECT_EQ(PixelAt(window_.Paint().get(), 20, 13).r, 77);

  now_ += 50;
  dib_->SetFrame(FrameOf(first, 5, 4, 24, 15));
  EXPECT_EQ(invalidated.size(), 1u);  // exactly 100 ms: still within the interval
  now_ += 1;
  dib_->SetFrame(FrameOf(first, 5, 4, 24, 15));
  EXPECT_EQ(invalidated.size(), 2u);
  now_ += 30;
  dib_->SetFrame(DibFrame{});  // blanking follows the same rule
  EXPECT_EQ(invalidated.size(), 2u);
  now_ += 200;
  dib_->SetFrame(DibFrame{});
  EXPECT_EQ(invalidated.size(), 3u);
}

TEST_F(DibControlTest, AdapterPassesFramesOnlyToAVisibleControlOnItsOwnThread) {
  window_.Start();
  auto bytes = MakePicture(5, 4, 3, 15);
  DibFrame frame = FrameOf(bytes, 5, 4, 24, 15);
  {
    DibControlAdapter lonely;
    EXPECT_EQ(lonely.SetFrame(frame), 0);  // no control
  }
  DibControlAdapter adapter;
  dib_->SetAdapter(&adapter);
  EXPECT_EQ(adapter.GetControl(), dib_.get());

  int foreign = -1;
  std::thread([&] { foreign = adapter.SetFrame(frame); }).join();
  EXPECT_EQ(foreign, 1);
  EXPECT_FALSE(dib_->HasPicture());  // ignored

  dib_->SetVisible(false);
  EXPECT_EQ(adapter.SetFrame(frame), 0);
  EXPECT_FALSE(dib_->HasPicture());

  dib_->SetVisible(true);
  EXPECT_EQ(adapter.SetFrame(frame), 1);
  EXPECT_TRUE(dib_->HasPicture());
  EXPECT_EQ(dib_->PictureWidth(), 5);
  EXPECT_EQ(dib_->PictureHeight(), 4);
}

// The adapter is one of the window's message filters; whichever of the window and the
// adapter goes first, the other is left with nothing dangling (ASan would see it).
TEST_F(DibControlTest, AdapterLeavesTheWindowsFiltersWhenEitherSideGoes) {
  auto adapter = std::make_unique<DibControlAdapter>();
  dib_->SetAdapter(adapter.get());  // before the tree has a host: registered later
  window_.Start();
  adapter.reset();
  EXPECT_EQ(dib_->GetAdapter(), nullptr);
  window_.Paint();  // the router walks its filters: the adapter is no longer among them

  auto second = std::make_unique<DibControlAdapter>();
  dib_->SetAdapter(second.get());
  window_.Destroy();
  EXPECT_EQ(second->GetControl(), dib_.get());  // the link survives the window
  second.reset();
  EXPECT_EQ(dib_->GetAdapter(), nullptr);
}

TEST_F(DibControlTest, AnAdapterMovedToAnotherControlLeavesTheFirst) {
  auto other = window_.Add<DibControl>(window_.root(), "absolute", {0, 0, 5, 4});
  window_.Start();
  DibControlAdapter adapter;
  dib_->SetAdapter(&adapter);
  other->SetAdapter(&adapter);
  EXPECT_EQ(adapter.GetControl(), other.get());
  EXPECT_EQ(dib_->GetAdapter(), nullptr);
  EXPECT_EQ(other->GetAdapter(), &adapter);
}

}  // namespace
}  // namespace UIControl
