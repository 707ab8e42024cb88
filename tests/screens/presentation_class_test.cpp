// A presentation class given from the room window on the real room controller and
// published to a private RTMP server: the teacher draws with the pencil, the rectangle,
// the eraser and the text tool (Latin and Chinese typed through the input method, blue
// 24-pixel and green text), turns pages with the toolbar and the arrow keys, and every
// stroke is checked in frames decoded from the stream while the class runs. A stream
// pixel is the window pixel less the origin of the presentation area (640 × 360, the
// size of the stream); the toolbar lies over that area but is never in the stream.
// The test program gives this one class, as the room process gives one: the media time
// base belongs to the process, and a second class in one process publishes no video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/image/picture.h"
#include "room_class_fixture.h"
#include "screens/ppt_tool.h"
#include "service/service_setup.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/drawable_control.h"
#include "uitoolkit/edit_drawable.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;
using namespace UIControl;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Rgb {
  int r, g, b;
};

// One decoded picture of the stream, 640 × 360 RGB.
struct StreamPicture {
  std::string rgb;
  bool ok() const { return rgb.size() == static_cast<std::size_t>(kWidth * kHeight * 3); }
  Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * kWidth + x) * 3;
    return {p[0], p[1], p[2]};
  }
  // Pixels in `area` whose colour is `test`.
  int Count(const Rect& area, const std::function<bool(Rgb)>& test) const {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        count += test(at(x, y)) ? 1 : 0;
    return count;
  }
};

bool Reddish(Rgb p) {
  return p.r > 150 && p.g < 110 && p.b < 110;
}
bool Bluish(Rgb p) {
  return p.b > 150 && p.r < 110 && p.g < 110;
}
bool Greenish(Rgb p) {
  return p.g > 150 && p.r < 110 && p.b < 110;
}

// A page picture as RGB, to compare the stream with.
struct PagePicture {
  explicit PagePicture(const std::string& path) : picture(platform::LoadPicture(path)) {}
  Rgb at(int x, int y) const {
    cairo_surface_t* s = picture.surface();
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
            static_cast<int>(v & 0xFF)};
  }
  platform::Picture picture;
};

// Peak signal-to-noise ratio of the frame's `area` against the page's, in dB.
double PagePsnr(const StreamPicture& frame, const PagePicture& page, const Rect& area) {
  double sum = 0;
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      Rgb a = frame.at(x, y);
      Rgb b = page.at(x, y);
      sum += (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
      n += 3;
    }
  }
  double mse = sum / n;
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class PresentationClassTest : public RoomClassTest {
 protected:
  // The entrance reply of the lesson in progress with three lesson pictures.
  std::string EntranceBody() {
    std::vector<std::string> pictures;
    for (int page = 1; page <= 3; ++page)
      pictures.push_back(service().baseUrl() + "/pic/page/1004/" + std::to_string(page) + ".png");
    return RoomClassTest::EntranceBody(pictures);
  }

  PptTool& tool() { return room_->modeArea().toolbar(); }
  DrawableControl* surface() { return room_->modeArea().drawingSurface(); }
  bool ClickTool(const std::string& name) { return Clicked(tool().Find(name)); }

  // The recording's video packets so far: each one's time in seconds and whether it is
  // a key frame.
  struct Packet {
    double seconds;
    bool key;
  };
  std::vector<Packet> VideoPackets() {
    std::string list = dir_.Sub("packets.csv");
    std::remove(list.c_str());
    RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
             "packet=pts_time,flags", "-of", "csv=p=0", rtmp_->RecordingPath("class")},
            list);
    std::vector<Packet> packets;
    std::istringstream lines(ReadFile(list));
    for (std::string line; std::getline(lines, line);) {
      std::size_t comma = line.find(',');
      if (comma == std::string::npos || comma == 0)
        continue;
      packets.push_back({std::atof(line.c_str()), line.find('K', comma) != std::string::npos});
    }
    return packets;
  }
  // The newest picture of the recording so far: the one 0.4 s before its last video
  // packet. The place is found from the packets' own times: the recording has no
  // duration of its own while it grows, and a seek from its end would rest on one
  // estimated from the bit rate, which lands past the end whenever the stream ran above
  // its average rate (no picture at all) or well before it (an old one).
  StreamPicture LatestFrame() {
    std::vector<Packet> packets = VideoPackets();
    if (packets.empty())
      return {};
    std::string raw = dir_.Sub("latest.rgb");
    std::remove(raw.c_str());
    std::string from = std::to_string(std::max(0.0, packets.back().seconds - 0.4));
    RunTool({"ffmpeg", "-v", "error", "-y", "-ss", from, "-i", rtmp_->RecordingPath("class"),
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
    return StreamPicture{ReadFile(raw)};
  }
  // What the recording holds so far, for a failure's message.
  std::string RecordingSummary() {
    std::vector<Packet> packets = VideoPackets();
    auto keys =
        std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.key; });
    return "recording: " + std::to_string(packets.size()) + " video packets, " +
           std::to_string(keys) + " key frames, the last at " +
           (packets.empty() ? std::string("-") : std::to_string(packets.back().seconds)) + " s\n";
  }
  // Decodes the newest picture again and again until `shows` holds for it (the stream
  // is a second or so behind the window).
  bool StreamShows(const std::function<bool(const StreamPicture&)>& shows,
                   std::chrono::seconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
    do {
      StreamPicture frame = LatestFrame();
      if (frame.ok() && shows(frame))
        return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  std::string PagePath() {
    std::string path;
    ppt_->GetCurrentPage(&path);
    return path;
  }
};

TEST_F(PresentationClassTest, EveryStrokeAndPageTurnReachesTheStreamButNeverTheToolbar) {
  ASSERT_TRUE(KeepKeysFor("你好"));
  room_ = std::make_unique<UIRoomMain>(MakeRoomServices(drive_.get()));
  drive_->SetRoomUi(room_.get(), room_.get());
  drive_->Init();
  ASSERT_TRUE(service().SetScenario("entrance", "body", EntranceBody()));
  ASSERT_TRUE(drive_->EnterRoom("1004", "201"));
  ASSERT_TRUE(RunUntil([&] { return room_->window().IsWindowVisible(); }, 15s));
  WaitSettled();
  // The lesson's pictures arrive; the first page makes presentation the class mode.
  ASSERT_TRUE(RunUntil([&] { return ppt_->GetPageCount() == 3 && surface()->IsVisible(); }, 30s));
  ASSERT_TRUE(RunUntil([&] { return drive_->GetClassMode() == 0; }));
  EXPECT_EQ(surface()->GetRect().Width(), kWidth);
  EXPECT_EQ(surface()->GetRect().Height(), kHeight);
  ASSERT_TRUE(RunUntil([&] { return room_->bottom().startButton()->IsEnabled(); }));
  ASSERT_TRUE(Clicked("roombottom_start"));
  ASSERT_TRUE(RunUntil([&] { return drive_->classStarted(); }, 15s));
  ASSERT_TRUE(RunUntil([&] { return LatestFrame().ok(); }, 30s))
      << RecordingSummary() << rtmp_->Logs();
  ASSERT_TRUE(Xdo({"search", "--name", "^朗星台直播工具$", "windowactivate", "--sync", "%1"}));
  PagePicture page1(PagePath());
  ASSERT_TRUE(page1.picture);

  // The toolbar with its style panel open covers the bottom of the page on the screen,
  // not in the stream.
  ASSERT_TRUE(ClickTool("text"));
  ASSERT_TRUE(RunUntil([&] { return tool().textPanelShown(); }));
  const Rect underToolbar{170, 290, 470, 356};
  EXPECT_TRUE(StreamShows(
      [&](const StreamPicture& f) { return PagePsnr(f, page1, underToolbar) > 28; }, 30s))
      << rtmp_->Logs();

  // Pencil: a red line along the drag.
  ASSERT_TRUE(ClickTool("pencil"));
  ASSERT_TRUE(DragOnPage({40, 130}, {300, 130}));
  EXPECT_TRUE(StreamShows([](const StreamPicture& f) {
    return f.Count({60, 127, 280, 134}, Reddish) > 200 &&
           f.Count({60, 140, 280, 150}, Reddish) == 0;
  }));

  // Rectangle: its four sides, nothing inside.
  ASSERT_TRUE(ClickTool("rectangle"));
  ASSERT_TRUE(DragOnPage({360, 260}, {300, 200}));
  EXPECT_TRUE(StreamShows([](const StreamPicture& f) {
    return f.Count({297, 210, 304, 250}, Reddish) > 20 &&
           f.Count({357, 210, 364, 250}, Reddish) > 20 &&
           f.Count({310, 197, 350, 204}, Reddish) > 20 &&
           f.Count({310, 210, 350, 250}, Reddish) == 0;
  }));

  // Eraser: red scribbles, then the eraser over them restores the page.
  const Rect scribbles{50, 200, 150, 214};
  ASSERT_TRUE(ClickTool("pencil"));
  for (int y : {205, 208, 211})
    ASSERT_TRUE(DragOnPage({50, y}, {150, y}));
  EXPECT_TRUE(
      StreamShows([&](const StreamPicture& f) { return PagePsnr(f, page1, scribbles) < 15; }));
  ASSERT_TRUE(ClickTool("eraser"));
  ASSERT_TRUE(DragOnPage({45, 196}, {165, 196}));
  EXPECT_TRUE(
      StreamShows([&](const StreamPicture& f) { return PagePsnr(f, page1, scribbles) > 30; }));

  // Text in blue at 24 pixels, Latin and Chinese, in the stream while it is typed.
  ASSERT_TRUE(ClickTool("text"));
  ASSERT_TRUE(RunUntil([&] { return tool().textPanelShown(); }));
  dynamic_cast<ComboBoxListControl*>(tool().Find("textsize"))->ChooseItem(3);  // "24"
  ASSERT_TRUE(ClickTool("color18"));
  ASSERT_TRUE(ClickOnPage({40, 236}));
  ASSERT_TRUE(RunUntil([&] { return surface()->textBoxOpen(); }));
  ASSERT_TRUE(TypeText("Hello 你好"));
  ASSERT_TRUE(RunUntil([&] { return surface()->openTextBox()->box().text() == "Hello 你好"; }))
      << surface()->openTextBox()->box().text();
  const Rect blueText{40, 236, 440, 282};
  EXPECT_TRUE(StreamShows([&](const StreamPicture& f) { return f.Count(blueText, Bluish) > 40; }));
  // A toolbar press commits it; it stays.
  ASSERT_TRUE(ClickTool("pencil"));
  ASSERT_TRUE(
      RunUntil([&] { return !surface()->textBoxOpen() && !surface()->strokeInProgress(); }));
  EXPECT_TRUE(StreamShows([&](const StreamPicture& f) {
    // The dotted frame has gone, the text has not.
    return f.Count(blueText, Bluish) > 40 && f.Count({36, 230, 39, 280}, [](Rgb p) {
      return p.b > 180 && p.g > 150 && p.r < 140;
    }) == 0;
  }));

  // Green text stays visible after it is committed.
  ASSERT_TRUE(ClickTool("text"));
  ASSERT_TRUE(ClickTool("color15"));
  ASSERT_TRUE(ClickOnPage({40, 160}));
  ASSERT_TRUE(RunUntil([&] { return surface()->textBoxOpen(); }));
  ASSERT_TRUE(TypeText("Green"));
  ASSERT_TRUE(RunUntil([&] { return surface()->openTextBox()->box().text() == "Green"; }));
  ASSERT_TRUE(ClickTool("pencil"));
  ASSERT_TRUE(
      RunUntil([&] { return !surface()->textBoxOpen() && !surface()->strokeInProgress(); }));
  EXPECT_TRUE(StreamShows([](const StreamPicture& f) {
    return f.Count({40, 160, 300, 192}, Greenish) > 30;
  }));

  // "next" on the toolbar: page 2, the drawing gone.
  const Rect aboveTheCamera{0, 0, 470, 280};
  ASSERT_TRUE(ClickTool("next"));
  ASSERT_TRUE(RunUntil([&] { return ppt_->GetCurrentPage() == 2; }));
  PagePicture page2(PagePath());
  EXPECT_TRUE(
      StreamShows([&](const StreamPicture& f) { return PagePsnr(f, page2, aboveTheCamera) > 28; }));
  ASSERT_TRUE(DragOnPage({40, 130}, {300, 130}));
  EXPECT_TRUE(StreamShows([](const StreamPicture& f) {
    return f.Count({60, 127, 280, 134}, Reddish) > 200;
  }));

  // The right arrow key: page 3, clean; on the last page it keeps the drawing.
  ASSERT_TRUE(Key("Right"));
  ASSERT_TRUE(RunUntil([&] { return ppt_->GetCurrentPage() == 3; }));
  PagePicture page3(PagePath());
  EXPECT_TRUE(
      StreamShows([&](const StreamPicture& f) { return PagePsnr(f, page3, aboveTheCamera) > 28; }));
  ASSERT_TRUE(DragOnPage({40, 130}, {300, 130}));
  EXPECT_TRUE(StreamShows([](const StreamPicture& f) {
    return f.Count({60, 127, 280, 134}, Reddish) > 200;
  }));
  ASSERT_TRUE(Key("Right"));
  RunFor(1500ms);
  EXPECT_EQ(ppt_->GetCurrentPage(), 3);
  StreamPicture kept = LatestFrame();
  ASSERT_TRUE(kept.ok());
  EXPECT_GT(kept.Count({60, 127, 280, 134}, Reddish), 200);

  // "确定下课".
  auto answer = AnswerNextBox(3, 0);
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 15s));
  EXPECT_EQ(events_, (std::vector<std::string>{"wait:2000", "exit:1"}));
}

}  // namespace
}  // namespace screens::testing
