// RenderControl: its snapshot is its own area of the back buffer as last painted (the
// finished composition of its children), rows reversed, 32-bit; a worker's request is
// served by the UI thread through message 1039 while the worker waits.
#include "uitoolkit/render_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "control_test_window.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "uitoolkit/fill_control.h"

namespace UIControl {
namespace {

using testing::ControlTestWindow;

struct Bgra {
  int b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bgra& p) {
  return os << "bgra(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

// Pixel (x, y) of a snapshot, y counted from the top of the picture.
Bgra SnapshotAt(const RenderSnapshot& s, int x, int y) {
  const std::uint8_t* p =
      s.rows() + static_cast<std::size_t>(s.height - 1 - y) * s.bytesPerRow + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A render control at (10, 20)-(50, 50) over a grey window: red upper half, blue lower
// half, and a green mark that a sibling painted later lays over its corner.
class RenderScene {
 public:
  explicit RenderScene(ControlTestWindow& window) {
    auto grey = window.Add<FillControl>(window.root(), "inherite", {});
    grey->SetColor(128, 128, 128);
    render = window.Add<RenderControl>(window.root(), "absolute", {10, 20, 50, 50});
    auto top = window.Add<FillControl>(render.get(), "absolute", {10, 20, 50, 35});
    top->SetColor(255, 0, 0);
    auto bottom = window.Add<FillControl>(render.get(), "absolute", {10, 35, 50, 50});
    bottom->SetColor(0, 0, 255);
    auto later = window.Add<FillControl>(window.root(), "absolute", {45, 45, 60, 60});
    later->SetColor(0, 255, 0);
  }

  static void ExpectPainted(const RenderSnapshot& s) {
    ASSERT_TRUE(s.rows());
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.height, 30);
    EXPECT_EQ(s.bytesPerRow, 160);
    EXPECT_EQ(s.bitsPerPixel, 32);
    // The first row in memory is the bottom row (blue).
    EXPECT_EQ((Bgra{s.rows()[0], s.rows()[1], s.rows()[2], s.rows()[3]}), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(SnapshotAt(s, 0, 0), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(SnapshotAt(s, 39, 14), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(SnapshotAt(s, 0, 15), (Bgra{255, 0, 0, 255}));
    // Taken right after its children: what later siblings paint is not in it.
    EXPECT_EQ(SnapshotAt(s, 39, 29), (Bgra{255, 0, 0, 255}));
  }

  RefPtr<RenderControl> render;
};

TEST(RenderControl, SnapshotIsItsAreaOfTheLastPaintRowsReversed) {
  ControlTestWindow window(31);
  RenderScene scene(window);
  window.Start();

  RenderSnapshot before;
  EXPECT_EQ(scene.render->TakeSnapshot(before), 0);  // nothing painted yet
  EXPECT_FALSE(before.pixels);

  SurfacePtr painted = window.Paint();
  RenderSnapshot snapshot;
  ASSERT_EQ(scene.render->TakeSnapshot(snapshot), 1);
  RenderScene::ExpectPainted(snapshot);

  // Every paint refreshes it; a new size follows the layout.
  scene.render->SetLayout("absolute", 10, 20, 30, 30);
  window.Send(kWmSize, 0, MakeLParam(200, 100));
  window.Paint();
  RenderSnapshot smaller;
  ASSERT_EQ(scene.render->TakeSnapshot(smaller), 1);
  EXPECT_EQ(smaller.width, 20);
  EXPECT_EQ(smaller.height, 10);
  EXPECT_EQ(SnapshotAt(smaller, 5, 5), (Bgra{0, 0, 255, 255}));
}

TEST(RenderControl, AdapterOnItsOwnThreadAnswersDirectly) {
  ControlTestWindow window(32);
  RenderScene scene(window);
  RenderControlAdapter adapter;
  RenderSnapshot none;
  EXPECT_EQ(adapter.GetSnapshot(none), 0);  // no control
  scene.render->SetAdapter(&adapter);
  window.Start();
  EXPECT_EQ(adapter.GetSnapshot(none), 0);  // not painted yet
  window.Paint();
  RenderSnapshot snapshot;
  ASSERT_EQ(adapter.GetSnapshot(snapshot), 1);
  RenderScene::ExpectPainted(snapshot);
}

// A caller that keeps blocks to use again lends one; the rows go there, every byte of
// it written, and nothing else is allocated. A lender without a block gets a new one.
TEST(RenderControl, SnapshotGoesIntoTheBlockTheCallerLends) {
  ControlTestWindow window(33);
  RenderScene scene(window);
  window.Start();
  window.Paint();
  RenderSnapshot plain;
  ASSERT_EQ(scene.render->TakeSnapshot(plain), 1);
  const std::size_t total = 40u * 30u * 4u;

  struct Case {
    const char* name;
    bool hasBlock;
  };
  for (const Case& c : {Case{"lender with a block", true}, Case{"lender without one", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> block(total, 0xEE);  // left over from an earlier picture
    std::vector<std::size_t> asked;
    RenderSnapshot snapshot;
    snapshot.lend = [&](std::size_t bytes) -> std::uint8_t* {
      asked.push_back(bytes);
      return c.hasBlock ? block.data() : nullptr;
    };
    ASSERT_EQ(scene.render->TakeSnapshot(snapshot), 1);
    EXPECT_EQ(asked, std::vector<std::size_t>{total});
    RenderScene::ExpectPainted(snapshot);
    if (c.hasBlock) {
      EXPECT_EQ(snapshot.lent, block.data());
      EXPECT_FALSE(snapshot.pixels);
    } else {
      EXPECT_EQ(snapshot.lent, nullptr);
      EXPECT_TRUE(snapshot.pixels);
    }
    // The same bytes as a snapshot into a new block: nothing of the old contents left.
    EXPECT_EQ(std::memcmp(snapshot.rows(), plain.rows(), total), 0);
  }
}

// The window is a real message target of this thread's loop; the router serves what
// is sent to it, as a host window does.
class RoutedWindow {
 public:
  RoutedWindow()
      : target_([this](std::uint32_t id, WParam w, LParam l) {
          LResult result = 0;
          window_->Send(id, w, l, &result);
          return result;
        }),
        window_(std::make_unique<ControlTestWindow>(target_.handle())) {}

  ControlTestWindow& window() { return *window_; }

 private:
  platform::MessageWindow target_;
  std::unique_ptr<ControlTestWindow> window_;
};

// The scene, painted, in a routed window on this thread's loop, with its adapter linked:
// what a worker asks for a snapshot.
class RenderControlWorker : public ::testing::Test {
 protected:
  RenderControlWorker() : scene_(routed_.window()) {
    scene_.render->SetAdapter(&adapter_);
    routed_.window().Start();
    routed_.window().Paint();
  }

  // Asks on a worker while this thread's loop runs; the worker's answer.
  int SnapshotOnAWorker(RenderSnapshot& out) {
    int answer = -1;
    std::thread worker([&] {
      answer = adapter_.GetSnapshot(out);
      loop_.PostQuit(0);
    });
    loop_.Run();
    worker.join();
    return answer;
  }

  platform::MessageLoop loop_;
  RoutedWindow routed_;
  RenderScene scene_;
  RenderControlAdapter adapter_;
};

TEST_F(RenderControlWorker, SnapshotIsServedByTheUiThreadWhileItWaits) {
  std::atomic<bool> servedOnUiThread{false};
  std::thread::id uiThread = std::this_thread::get_id();
  // A second filter watches which thread handles the request.
  class Watch : public IHostMessageFilter {
   public:
    Watch(std::atomic<bool>& seen, std::thread::id ui) : seen_(seen), ui_(ui) {}
    int FilterMessage(WindowHandle, std::uint32_t message, WParam, LParam) override {
      if (message == RenderControl::kWmSnapshot && std::this_thread::get_id() == ui_)
        seen_ = true;
      return 0;
    }

   private:
    std::atomic<bool>& seen_;
    std::thread::id ui_;
  } watch(servedOnUiThread, uiThread);
  routed_.window().GetAdapter()->AddMessageFilter(&watch);

  RenderSnapshot snapshot;
  int answer = SnapshotOnAWorker(snapshot);
  routed_.window().GetAdapter()->RemoveMessageFilter(&watch);

  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(servedOnUiThread);
  RenderScene::ExpectPainted(snapshot);
}

TEST_F(RenderControlWorker, SnapshotIntoALentBlockIsReportedTaken) {
  std::vector<std::uint8_t> block(40u * 30u * 4u, 0xEE);
  RenderSnapshot snapshot;
  snapshot.lend = [&](std::size_t bytes) -> std::uint8_t* {
    return bytes == block.size() ? block.data() : nullptr;
  };
  EXPECT_EQ(SnapshotOnAWorker(snapshot), 1);
  EXPECT_EQ(snapshot.lent, block.data());
  RenderScene::ExpectPainted(snapshot);
}

TEST(RenderControl, AWorkersRequestAfterTheWindowIsGoneAnswersZeroAtOnce) {
  platform::MessageLoop loop;
  auto routed = std::make_unique<RoutedWindow>();
  RenderScene scene(routed->window());
  RenderControlAdapter adapter;
  scene.render->SetAdapter(&adapter);
  routed->window().Start();
  routed->window().Paint();
  routed.reset();  // the window is destroyed and its message target with it

  RenderSnapshot snapshot;
  int answer = -1;
  std::thread([&] { answer = adapter.GetSnapshot(snapshot); }).join();
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(snapshot.pixels);
}

}  // namespace
}  // namespace UIControl
