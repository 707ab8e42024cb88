/*
 * Checks how DibSourceConnect carries pictures from a delivering thread to a DibAdapter. SetFrame
 * is reached only when the message loop of the owning thread runs, so each test creates the loop
 * before the connect and calls RunUntilIdle before looking at the outcome. The reference counts
 * then tell which pictures are still held.
 */
#include "media/video/dib_source_connect.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/message_loop.h"

namespace {

// A SetFrame result of 1 takes the picture and 0 refuses it. The stored frames keep only the pixel
// pointer, not the pixels.
class RecordingAdapter : public DibAdapter {
 public:
  int SetFrame(const DibFrame& frame) override {
    frames.push_back(frame);
    threads.push_back(std::this_thread::get_id());
    return accept;
  }
  std::vector<DibFrame> frames;
  std::vector<std::thread::id> threads;
  int accept = 1;
};

// Rows are packed without padding, so 160 pixels of 24 bits take 480 bytes.
DataBufferRef Picture(std::uint32_t width, std::uint32_t height, std::uint32_t bits) {
  auto picture = MakeRef<DataBuffer>(width * height * bits / 8);
  picture->width = width;
  picture->height = height;
  picture->bitCount = bits;
  picture->type = DataType_Video;
  return picture;
}

TEST(DibSourceConnectTest, HandsPicturesToTheTargetOnTheOwnThreadAndHoldsTheShownOne) {
  platform::MessageLoop loop;
  DibSourceConnect connect;
  RecordingAdapter adapter;
  connect.SetTarget(&adapter);

  DataBufferRef first = Picture(160, 90, 24);
  // Joining first means the delivery has finished, so an empty list proves that it waited for the
  // loop.
  std::thread([&] { connect.OnNewSource("camshow", first); }).join();
  EXPECT_TRUE(adapter.frames.empty()) << "nothing is shown before the owner thread runs";
  loop.RunUntilIdle();
  ASSERT_EQ(adapter.frames.size(), 1u);
  EXPECT_EQ(adapter.threads[0], std::this_thread::get_id());
  const DibFrame& frame = adapter.frames[0];
  EXPECT_EQ(frame.type, 0u);
  EXPECT_EQ(frame.width, 160);
  EXPECT_EQ(frame.height, 90);
  EXPECT_EQ(frame.bytesPerRow, 480);
  EXPECT_EQ(frame.planes, 1);
  EXPECT_EQ(frame.bitsPerPixel, 24);
  EXPECT_EQ(frame.pixels, first->data());
  EXPECT_EQ(connect.shown(), first);
  EXPECT_EQ(first->RefCount(), 2) << "held by the test and as the shown picture";

  // A refused picture leaves the shown one in place.
  adapter.accept = 0;
  DataBufferRef refused = Picture(640, 360, 32);
  connect.OnNewSource("camshow", refused);
  loop.RunUntilIdle();
  // The adapter was asked: 640 * 32 / 8 = 2560 is the refused picture's row.
  EXPECT_EQ(adapter.frames.back().bytesPerRow, 2560);
  EXPECT_EQ(connect.shown(), first);
  EXPECT_EQ(refused->RefCount(), 1);

  // The next accepted picture releases the previous one.
  adapter.accept = 1;
  DataBufferRef second = Picture(160, 90, 24);
  connect.OnNewSource("camshow", second);
  loop.RunUntilIdle();
  EXPECT_EQ(connect.shown(), second);
  EXPECT_EQ(first->RefCount(), 1);
}

TEST(DibSourceConnectTest, PicturesArrivingFasterThanShownLeaveOnlyTheNewest) {
  platform::MessageLoop loop;
  DibSourceConnect connect;
  RecordingAdapter adapter;
  connect.SetTarget(&adapter);
  std::vector<DataBufferRef> pictures;
  // The loop doesn't run between deliveries, so each picture replaces the one still waiting and
  // only the fifth reaches the adapter.
  for (int i = 0; i < 5; ++i) {
    pictures.push_back(Picture(16, 9, 24));
    connect.OnNewSource("camshow", pictures.back());
  }
  loop.RunUntilIdle();
  ASSERT_EQ(adapter.frames.size(), 1u);
  EXPECT_EQ(adapter.frames[0].pixels, pictures.back()->data());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(pictures[i]->RefCount(), 1) << "picture " << i << " released";
}

TEST(DibSourceConnectTest, WithoutATargetPicturesAreReleased) {
  platform::MessageLoop loop;
  DataBufferRef picture = Picture(16, 9, 24);
  {
    DibSourceConnect connect;
    connect.OnNewSource("camshow", picture);
    loop.RunUntilIdle();
    EXPECT_FALSE(connect.shown());
  }
  // Read after the connect is destroyed, so only the test's own reference may remain.
  EXPECT_EQ(picture->RefCount(), 1);
}

}  // namespace
