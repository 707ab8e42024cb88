// The desktop capture against a real X server (Xvfb) showing a known picture, and its
// report of what was drawn on the screen since its last picture.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

#include "media/capture/desktop_source.h"
#include "media/video/recording_probe.h"
#include "media/video/stage_test_util.h"
#include "platform/message_window.h"
#include "platform/x11/screen_capture.h"
#include "support/child_process.h"
#include "support/xvfb_server.h"

namespace {

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = XvfbServer::Start(800, 600);
    ASSERT_TRUE(xvfb_);
    ASSERT_TRUE(WriteGradientPicture(dir_.Sub("picture.png"), 800, 600));
    ASSERT_TRUE(ShowOnRoot(xvfb_->display(), dir_.Sub("picture.png")));
    // The picture as ffmpeg reads it from the file: top-down B, G, R, A.
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-i", dir_.Sub("picture.png"), "-f", "rawvideo",
                         "-pix_fmt", "bgra", "-y", dir_.Sub("picture.bgra")}));
    picture_ = ReadBytes(dir_.Sub("picture.bgra"));
    ASSERT_EQ(picture_.size(), 800u * 600 * 4);
  }

  // Compares a bottom-up BGRX grab of width × height with the top-left of the picture.
  void ExpectMatchesPicture(const std::uint8_t* grab, int width, int height) {
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = grab + static_cast<std::size_t>(height - 1 - y) * width * 4;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* expected = &picture_[(static_cast<std::size_t>(y) * 800 + x) * 4];
        if (std::memcmp(row + x * 4, expected, 3) != 0)
          ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  TempDir dir_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::vector<std::uint8_t> picture_;
};

TEST_F(ScreenCaptureTest, SharedMemoryGrabIsTheScreenBottomUp) {
  auto capture = platform::OpenScreenCapture(xvfb_->display());
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->UsesSharedMemory());
  platform::ScreenArea area = capture->DesktopArea();
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.y, 0);
  EXPECT_EQ(area.width, 800);
  EXPECT_EQ(area.height, 600);
  std::vector<std::uint8_t> grab(800 * 600 * 4);
  for (int i = 0; i < 3; ++i) {  // the segment is reused between grabs
    ASSERT_TRUE(capture->Grab(800, 600, grab.data()));
    ExpectMatchesPicture(grab.data(), 800, 600);
  }
}

TEST_F(ScreenCaptureTest, PlainReadsGiveTheSamePictureWithoutSharedMemory) {
  setenv("VELTRANO_NO_XSHM", "1", 1);
  auto capture = platform::OpenScreenCapture(xvfb_->display());
  unsetenv("VELTRANO_NO_XSHM");
  ASSERT_TRUE(capture);
  EXPECT_FALSE(capture->UsesSharedMemory());
  std::vector<std::uint8_t> grab(800 * 600 * 4);
  ASSERT_TRUE(capture->Grab(800, 600, grab.data()));
  ExpectMatchesPicture(grab.data(), 800, 600);
}

// Rows lent in place, in bands of every size the desktop source may ask for, through
// shared memory and plain reads: the screen's rows top-down, each band at its place; a
// band reaching beyond the screen is refused (Grab pads that part instead).
TEST_F(ScreenCaptureTest, LentRowsAreTheScreenTopDownBandByBand) {
  for (bool shared : {true, false}) {
    if (!shared)
      setenv("VELTRANO_NO_XSHM", "1", 1);
    auto capture = platform::OpenScreenCapture(xvfb_->display());
    unsetenv("VELTRANO_NO_XSHM");
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->UsesSharedMemory(), shared);
    EXPECT_TRUE(capture->CanLend(800, 600));
    EXPECT_FALSE(capture->CanLend(801, 600));
    EXPECT_FALSE(capture->CanLend(800, 601));
    for (int bandRows : {600, 135, 7}) {
      std::vector<std::uint8_t> bottomUp(800 * 600 * 4);
      for (int first = 0; first < 600; first += bandRows) {
        const int count = std::min(bandRows, 600 - first);
        platform::ScreenRows rows;
        ASSERT_TRUE(capture->GrabRowsInPlace(first, 800, count, rows));
        ASSERT_GE(rows.stride, 800 * 4);
        for (int r = 0; r < count; ++r)
          std::memcpy(&bottomUp[static_cast<std::size_t>(599 - first - r) * 800 * 4],
                      rows.top + rows.stride * r, 800 * 4);
      }
      SCOPED_TRACE(std::string(shared ? "shared memory" : "plain reads") + ", bands of " +
                   std::to_string(bandRows));
      ExpectMatchesPicture(bottomUp.data(), 800, 600);
    }
    platform::ScreenRows rows;
    EXPECT_FALSE(capture->GrabRowsInPlace(590, 800, 11, rows));
    EXPECT_FALSE(capture->GrabRowsInPlace(-1, 800, 10, rows));
  }
}

TEST_F(ScreenCaptureTest, AreaBeyondTheScreenIsBlack) {
  auto capture = platform::OpenScreenCapture(xvfb_->display());
  ASSERT_TRUE(capture);
  std::vector<std::uint8_t> grab(900 * 650 * 4, 0xEE);
  ASSERT_TRUE(capture->Grab(900, 650, grab.data()));
  // Top row (last in the buffer), column 850: beyond the right edge.
  const std::uint8_t* topRow = grab.data() + static_cast<std::size_t>(649) * 900 * 4;
  EXPECT_EQ(topRow[850 * 4], 0);
  EXPECT_EQ(grab[10 * 4], 0) << "bottom row lies below the screen";
  EXPECT_EQ(0, std::memcmp(topRow, picture_.data(), 3));
}

TEST_F(ScreenCaptureTest, DesktopSourceStartsAtTheScreenCornerWhateverTheRectangleOrigin) {
  setenv("DISPLAY", xvfb_->display().c_str(), 1);
  MediaRect desktop = DesktopRect();
  EXPECT_EQ(desktop.width(), 800);
  EXPECT_EQ(desktop.height(), 600);

  class ImmediateTimer : public ICaptureTimer {
   public:
    std::uint32_t AddTimer(platform::WindowHandle target,
                           platform::WParam value,
                           std::uint32_t) override {
      platform::PostMessage(target, DesktopSource::kTick, value);  // one tick, at once
      return 2;
    }
    int RemoveTimer(platform::WindowHandle, std::uint32_t) override { return 1; }
  } timer;
  CollectingObserver out;
  DesktopSource source({}, &timer);
  source.SetRect(MediaRect{100, 50, 420, 290});
  source.AddObserver("other", &out);
  source.Start();
  source.Pause(true);  // as the room controller leaves it after initialisation
  source.Pause(false);
  ASSERT_TRUE(out.WaitFor(1));
  source.Stop();
  DataBufferRef picture = out.Take()[0];
  ASSERT_EQ(picture->width, 320u);
  ASSERT_EQ(picture->height, 240u);
  ExpectMatchesPicture(picture->data(), 320, 240);
}

}  // namespace

namespace {

TEST(ScreenCaptureServerLoss, DesktopSourceCarriesOnWhenTheXServerGoesAway) {
  std::signal(SIGPIPE, SIG_IGN);  // as the program does: a dead server gives errors, not a signal
  auto xvfb = XvfbServer::Start(320, 240);
  ASSERT_TRUE(xvfb);
  const std::string display = xvfb->display();
  class NoTimer : public ICaptureTimer {
   public:
    std::uint32_t AddTimer(platform::WindowHandle, platform::WParam, std::uint32_t) override {
      return 2;
    }
    int RemoveTimer(platform::WindowHandle, std::uint32_t) override { return 1; }
  } timer;
  CollectingObserver out;
  DesktopSource source([display] { return platform::OpenScreenCapture(display); }, &timer);
  source.SetRect(MediaRect{0, 0, 320, 240});
  source.AddObserver("other", &out);
  source.Start();
  source.Pause(true);
  source.Pause(false);
  ASSERT_TRUE(
      platform::PostMessage(source.window(), DesktopSource::kTick, DesktopSource::kTimerValue));
  ASSERT_TRUE(out.WaitFor(1));
  xvfb.reset();  // the server ends
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(
        platform::PostMessage(source.window(), DesktopSource::kTick, DesktopSource::kTimerValue));
  ASSERT_TRUE(platform::PostMessage(source.window(), DesktopSource::kStopCapture));
  source.Stop();
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace

namespace {

// Draws on an X server through a connection of its own, as another program on the
// desktop would; every call returns once the server has done it.
class Painter {
 public:
  explicit Painter(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_))
      return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
    Sync();
  }
  ~Painter() { xcb_disconnect(connection_); }
  bool ok() const { return screen_ != nullptr && !xcb_connection_has_error(connection_); }
  xcb_window_t root() const { return screen_->root; }

  void Fill(xcb_drawable_t target, int x, int y, int w, int h, std::uint32_t rgb) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
    xcb_rectangle_t rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(connection_, target, gc_, 1, &rectangle);
    Sync();
  }
  // A window of `rgb` at (x, y) on the root, shown.
  xcb_window_t Window(int x, int y, int w, int h, std::uint32_t rgb) {
    xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};  // background, override-redirect
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    Sync();
    return window;
  }
  void MovePointer(int x, int y) {
    xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    Sync();
  }

 private:
  // A round trip: every request before it has been carried out.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
};

// How the capture reads a whole picture: Grab, or lent band by band from the top row.
enum class ReadAs { kGrab, kBands };

bool ReadPicture(platform::ScreenCapture& capture, ReadAs how) {
  if (how == ReadAs::kGrab) {
    std::vector<std::uint8_t> picture(320 * 240 * 4);
    return capture.Grab(320, 240, picture.data());
  }
  for (int first = 0; first < 240; first += 60) {
    platform::ScreenRows rows;
    if (!capture.GrabRowsInPlace(first, 320, 60, rows))
      return false;
  }
  return true;
}

class ScreenDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = XvfbServer::Start(320, 240);
    ASSERT_TRUE(xvfb_);
    painter_ = std::make_unique<Painter>(xvfb_->display());
    ASSERT_TRUE(painter_->ok());
  }
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<Painter> painter_;
};

// Whatever is drawn on the screen after a picture was read, on the root or in any
// window, makes the next question "changed"; the next picture clears it, whether read
// whole or lent band by band, through shared memory or plain reads.
TEST_F(ScreenDamageTest, DrawingAnywhereSinceThePictureIsSeenUntilTheNextOne) {
  struct Case {
    const char* what;
    std::function<void(Painter&)> draw;
  };
  xcb_window_t child = painter_->Window(200, 150, 60, 40, 0x00FF00);
  const Case cases[] = {
      {"a rectangle on the root", [](Painter& p) { p.Fill(p.root(), 5, 5, 20, 10, 0x123456); }},
      {"one pixel at the far corner",
       [](Painter& p) { p.Fill(p.root(), 319, 239, 1, 1, 0xFFFFFF); }},
      {"a rectangle inside a window", [&](Painter& p) { p.Fill(child, 3, 3, 8, 8, 0xABCDEF); }},
      {"a window mapped", [](Painter& p) { p.Window(10, 10, 50, 50, 0xFF0000); }},
  };
  for (bool shared : {true, false}) {
    for (ReadAs how : {ReadAs::kGrab, ReadAs::kBands}) {
      if (!shared)
        setenv("VELTRANO_NO_XSHM", "1", 1);
      auto capture = platform::OpenScreenCapture(xvfb_->display());
      unsetenv("VELTRANO_NO_XSHM");
      ASSERT_TRUE(capture);
      EXPECT_FALSE(capture->UnchangedSinceLastGrab()) << "nothing read yet";
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (shared ? ", shared memory" : ", plain reads") +
                     (how == ReadAs::kGrab ? ", whole" : ", in bands"));
        ASSERT_TRUE(ReadPicture(*capture, how));
        EXPECT_TRUE(capture->UnchangedSinceLastGrab());
        EXPECT_TRUE(capture->UnchangedSinceLastGrab()) << "asking does not change the answer";
        c.draw(*painter_);
        EXPECT_FALSE(capture->UnchangedSinceLastGrab());
        EXPECT_FALSE(capture->UnchangedSinceLastGrab()) << "seen until the next picture";
        ASSERT_TRUE(ReadPicture(*capture, how));
        EXPECT_TRUE(capture->UnchangedSinceLastGrab()) << "cleared by the next picture";
      }
      painter_->Fill(painter_->root(), 0, 0, 320, 240, 0);  // the next capture starts afresh
    }
  }
}

// Drawing before a picture is read is in that picture, even when nobody asked in
// between (the server's report of it is still on its way when the read begins);
// drawing while the picture is read, after its first band, counts for the next tick.
TEST_F(ScreenDamageTest, DrawingBeforeTheReadIsInThePictureAndDuringItCountsNext) {
  auto capture = platform::OpenScreenCapture(xvfb_->display());
  ASSERT_TRUE(capture);
  ASSERT_TRUE(ReadPicture(*capture, ReadAs::kGrab));
  painter_->Fill(painter_->root(), 0, 0, 100, 100, 0x336699);
  ASSERT_TRUE(ReadPicture(*capture, ReadAs::kGrab));
  EXPECT_TRUE(capture->UnchangedSinceLastGrab());

  // In the band already read, and in one still to come: both count.
  for (int y : {10, 200}) {
    platform::ScreenRows rows;
    ASSERT_TRUE(capture->GrabRowsInPlace(0, 320, 60, rows));
    painter_->Fill(painter_->root(), 50, y, 10, 10, 0x996633 + static_cast<std::uint32_t>(y));
    for (int first = 60; first < 240; first += 60)
      ASSERT_TRUE(capture->GrabRowsInPlace(first, 320, 60, rows));
    EXPECT_FALSE(capture->UnchangedSinceLastGrab()) << "drawn at row " << y << " during the read";
  }
}

TEST_F(ScreenDamageTest, TheMousePointerIsNotPartOfThePicture) {
  auto capture = platform::OpenScreenCapture(xvfb_->display());
  ASSERT_TRUE(capture);
  ASSERT_TRUE(ReadPicture(*capture, ReadAs::kGrab));
  painter_->MovePointer(100, 100);
  painter_->MovePointer(20, 200);
  EXPECT_TRUE(capture->UnchangedSinceLastGrab());
}

TEST(ScreenDamageMissing, WithoutTheExtensionTheScreenAlwaysCountsAsChanged) {
  auto xvfb = XvfbServer::Start(320, 240, false, {"-extension", "DAMAGE"});
  ASSERT_TRUE(xvfb);
  auto capture = platform::OpenScreenCapture(xvfb->display());
  ASSERT_TRUE(capture);
  for (ReadAs how : {ReadAs::kGrab, ReadAs::kBands}) {
    ASSERT_TRUE(ReadPicture(*capture, how));
    EXPECT_FALSE(capture->UnchangedSinceLastGrab());
  }
}

}  // namespace
