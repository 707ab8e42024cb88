// The annotation toolbar and the drawing surface in the room window on a real X server,
// with real input, on the recording room controller: tool selection and tips, the page
// counter at the ends of the deck, the text style, the text box fed by the input method,
// and the drawing that stays when a turn shows the same page again.
#include <gtest/gtest.h>

#include "room_window_fixture.h"
#include "screens/ppt_tool.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/drawable_control.h"
#include "uitoolkit/edit_drawable.h"
#include "uitoolkit/text_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;
using namespace UIControl;

class RecordingToolSink : public DefaultPptToolEvent {
 public:
  void OnToolChosen(PptTool*, const std::string& name) override { tools.push_back(name); }
  void OnPageShown(PptTool*, int page) override { pages.push_back(page); }
  void OnStyleChanged(PptTool*, std::uint32_t colorRef, int size) override {
    styles.push_back({colorRef, size});
  }
  std::vector<std::string> tools;
  std::vector<int> pages;
  std::vector<std::pair<std::uint32_t, int>> styles;
};

class PptToolTest : public RoomWindowTest {
 protected:
  PptTool& tool() { return room_->modeArea().toolbar(); }
  DrawableControl* surface() { return room_->modeArea().drawingSurface(); }
  ButtonControl* Button(const std::string& name) {
    return dynamic_cast<ButtonControl*>(tool().Find(name));
  }
  bool ClickTool(const std::string& name) { return Clicked(tool().Find(name)); }
  // Loads `count` lesson pictures and waits for the first page.
  void LoadPages(int count) {
    std::vector<std::string> pictures;
    for (int page = 1; page <= count; ++page)
      pictures.push_back(service().baseUrl() + "/pic/page/1001/" + std::to_string(page) + ".png");
    ASSERT_TRUE(ppt_->LoadPictures(pictures));
    ASSERT_TRUE(RunUntil([&] { return !ppt_->IsBusy() && ppt_->GetPageCount() == count; }, 20s));
    ASSERT_TRUE(RunUntil([&] { return FindControl(room_->window(), "drawdc")->IsVisible(); }));
  }
  void ActivateWindow() {
    ASSERT_TRUE(Xdo({"search", "--name", "^朗星台直播工具$", "windowactivate", "--sync", "%1"}));
  }
};

TEST_F(PptToolTest, ToolsStaySelectedAndAReClickSendsTheToolAgain) {
  OpenWindow();
  LoadPages(3);
  std::string pencilNormal = Button("pencil")->GetImagePath(ButtonControl::kNormal);
  ASSERT_TRUE(ClickTool("pencil"));
  ASSERT_TRUE(RunUntil([&] { return surface()->tool() == "pencil"; }));
  EXPECT_EQ(tool().selectedTool(), "pencil");
  EXPECT_EQ(Button("pencil")->GetImagePath(ButtonControl::kNormal),
            Button("pencil")->GetImagePath(ButtonControl::kHover));
  ASSERT_TRUE(ClickTool("eraser"));
  ASSERT_TRUE(RunUntil([&] { return surface()->tool() == "eraser"; }));
  EXPECT_EQ(Button("pencil")->GetImagePath(ButtonControl::kNormal), pencilNormal);

  RecordingToolSink sink;
  tool().SetEventSink(&sink);
  std::string eraserNormal = Button("eraser")->GetImagePath(ButtonControl::kNormal);
  ASSERT_TRUE(ClickTool("eraser"));
  EXPECT_TRUE(RunUntil([&] { return sink.tools.size() == 1; }));
  EXPECT_EQ(sink.tools, std::vector<std::string>{"eraser"});
  EXPECT_EQ(Button("eraser")->GetImagePath(ButtonControl::kNormal), eraserNormal);
  tool().SetEventSink(&room_->modeArea());
}

TEST_F(PptToolTest, TipBubbleStandsCentredOverTheToolUnderTheMouse) {
  OpenWindow();
  LoadPages(1);
  struct Case {
    const char* name;
    const char* tip;
  } cases[] = {{"eraser", "橡皮檫"}, {"arrow", "画箭头"}, {"text", "文本"}};
  auto* text = dynamic_cast<TextControl*>(tool().Find("prompttxt"));
  for (const Case& c : cases) {
    Rect screen = room_->window().GetScreenRect();
    Rect button = tool().Find(c.name)->GetRect();
    ASSERT_TRUE(Xdo({"mousemove", std::to_string(screen.left + button.left + 9),
                     std::to_string(screen.top + button.top + 9)}));
    ASSERT_TRUE(RunUntil([&] {
      return tool().tipBubble()->IsVisible() && text->GetText() == c.tip;
    })) << c.name;
    Rect bubble = tool().tipBubble()->GetRect();
    EXPECT_EQ(bubble.left, (button.left + button.right) / 2 - 33) << c.name;
    EXPECT_EQ(bubble.Width(), 66);
    EXPECT_EQ(bubble.bottom, button.top - 5) << c.name;
    // Away from the bar the bubble goes.
    ASSERT_TRUE(
        Xdo({"mousemove", std::to_string(screen.left + 300), std::to_string(screen.top + 200)}));
    ASSERT_TRUE(RunUntil([&] { return !tool().tipBubble()->IsVisible(); })) << c.name;
  }
}

TEST_F(PptToolTest, CounterFollowsTheTurnsAndStaysAtTheEnds) {
  OpenWindow();
  RecordingToolSink sink;
  tool().SetEventSink(&sink);
  LoadPages(3);
  EXPECT_EQ(tool().counterText(), "1/3");
  EXPECT_FALSE(Button("prev")->IsEnabled());
  EXPECT_TRUE(Button("next")->IsEnabled());
  ASSERT_TRUE(ClickTool("next"));
  ASSERT_TRUE(RunUntil([&] { return tool().counterText() == "2/3"; }));
  ASSERT_TRUE(ClickTool("next"));
  ASSERT_TRUE(RunUntil([&] { return tool().counterText() == "3/3"; }));
  EXPECT_FALSE(Button("next")->IsEnabled());
  EXPECT_TRUE(Button("prev")->IsEnabled());
  sink.pages.clear();
  // What the arrow key does on the last page: a click on the disabled "next".
  EXPECT_EQ(tool().Click("next"), 1);
  EXPECT_EQ(sink.pages, std::vector<int>{3});
  EXPECT_EQ(ppt_->GetCurrentPage(), 3);
  EXPECT_FALSE(Button("next")->IsEnabled());

  sink.pages.clear();
  ppt_->Clear();
  EXPECT_EQ(tool().counterText(), "0/0");
  EXPECT_FALSE(Button("prev")->IsEnabled());
  EXPECT_FALSE(Button("next")->IsEnabled());
  EXPECT_TRUE(sink.pages.empty());

  // A single page: "next" enabled, turning does nothing.
  LoadPages(1);
  EXPECT_EQ(tool().counterText(), "1/1");
  EXPECT_FALSE(Button("prev")->IsEnabled());
  EXPECT_TRUE(Button("next")->IsEnabled());
  sink.pages.clear();
  ASSERT_TRUE(ClickTool("next"));
  ASSERT_TRUE(RunUntil([&] { return sink.pages == std::vector<int>{1}; }));
  EXPECT_EQ(tool().counterText(), "1/1");
  tool().SetEventSink(&room_->modeArea());
}

TEST_F(PptToolTest, ColourAndSizeReachTheTextAndAPressOnThePageHidesThePanel) {
  OpenWindow();
  LoadPages(1);
  ASSERT_TRUE(ClickTool("text"));
  ASSERT_TRUE(RunUntil([&] { return tool().textPanelShown(); }));
  EXPECT_EQ(surface()->tool(), "text");
  dynamic_cast<ComboBoxListControl*>(tool().Find("textsize"))->ChooseItem(3);  // "24"
  ASSERT_TRUE(ClickTool("color18"));
  ASSERT_TRUE(RunUntil([&] { return surface()->textColor() == 0x00FF0000u; }));
  EXPECT_EQ(surface()->textSize(), 24);
  EXPECT_EQ(tool().colorRef(), 0x00FF0000u);

  // The press on the page hides the panel and opens a text box there.
  ASSERT_TRUE(ClickOnPage({60, 60}));
  ASSERT_TRUE(RunUntil([&] { return !tool().textPanelShown(); }));
  ASSERT_TRUE(RunUntil([&] { return surface()->textBoxOpen(); }));
  EXPECT_EQ(surface()->openTextBox()->box().pixels(), 24);
  EXPECT_EQ(surface()->openTextBox()->box().colorRef(), 0x00FF0000u);
}

// The size list opened by a real click: under its 44-pixel box at the box's width, in a
// one-pixel frame, 25 pixels an entry, each size starting at the box's left margin
// inside the frame, "20" lit as the current entry. A click on "24" chooses it.
TEST_F(PptToolTest, TheSizeListOpensUnderItsBoxAtItsWidthWithTheCurrentSizeLit) {
  OpenWindow();
  LoadPages(1);
  ActivateWindow();
  ASSERT_TRUE(ClickTool("text"));
  ASSERT_TRUE(RunUntil([&] { return tool().textPanelShown(); }));
  auto* sizes = dynamic_cast<ComboBoxListControl*>(tool().Find("textsize"));
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->GetCurSel(), 1);
  const int rows = sizes->GetCount();
  Rect screen = room_->window().GetScreenRect();
  Rect r = sizes->GetRect();
  Rect box{screen.left + r.left, screen.top + r.top, screen.left + r.right, screen.top + r.bottom};
  ASSERT_EQ(box.Width(), 44);
  Rect area{box.left - 60, box.top, box.right + 90, box.bottom + rows * 25 + 30};
  ScreenArea closed;
  ASSERT_TRUE(RunUntil([&] { return GrabScreen(area, &closed); }));
  const int boxInk = InkLeft(closed, box.left + 1, box.right - 25, box.top + 2, box.bottom - 2,
                             closed.At(box.left + 2, (box.top + box.bottom) / 2));
  ASSERT_GE(boxInk, box.left + 5);

  ASSERT_TRUE(Clicked(sizes));
  OpenListLook look;
  ScreenArea open;
  ASSERT_TRUE(RunUntil([&] {
    return GrabScreen(area, &open) && FindOpenList(closed, open, box, rows, 25, &look) &&
           look.frame.Height() >= rows * 25;
  })) << "the list did not open";
  EXPECT_EQ(look.frame, (Rect{box.left, box.bottom, box.right, box.bottom + rows * 25 + 2}));
  for (int row = 0; row < rows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(look.rowFill[row], row == 1 ? 0x31A2FD : 0xFFFFFF) << std::hex << look.rowFill[row];
    EXPECT_GE(look.inkLeft[row], look.frame.left + 1 + 5);
    EXPECT_LE(look.inkLeft[row], look.frame.left + 1 + 5 + 2);
  }
  EXPECT_EQ(look.inkLeft[1] - look.frame.left, boxInk - box.left + 1);  // "20" as in the box

  const int y = look.frame.top + 1 + 3 * 25 + 12;  // "24"
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(box.left + 20), std::to_string(y), "click", "1"}));
  ASSERT_TRUE(RunUntil([&] { return surface()->textSize() == 24; }));
  EXPECT_EQ(sizes->GetCurSel(), 3);
}

TEST_F(PptToolTest, TypedTextGoesIntoTheBoxAndTheArrowKeysStayThere) {
  ASSERT_TRUE(KeepKeysFor("你好"));
  OpenWindow();
  LoadPages(3);
  ActivateWindow();
  ASSERT_TRUE(ClickTool("text"));
  ASSERT_TRUE(ClickOnPage({60, 60}));
  ASSERT_TRUE(RunUntil([&] { return surface()->textBoxOpen(); }));
  ASSERT_TRUE(TypeText("Hi 你好"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(TypeText("ab"));
  ASSERT_TRUE(Key("BackSpace"));
  ASSERT_TRUE(Key("Right"));
  ASSERT_TRUE(RunUntil([&] { return surface()->openTextBox()->box().text() == "Hi 你好\na"; }))
      << surface()->openTextBox()->box().text();
  EXPECT_EQ(ppt_->GetCurrentPage(), 1);
  // A toolbar press commits the box; the text stays on the page.
  ASSERT_TRUE(ClickTool("pencil"));
  ASSERT_TRUE(
      RunUntil([&] { return !surface()->textBoxOpen() && !surface()->strokeInProgress(); }));
  ASSERT_EQ(surface()->drawables().size(), 1u);
  // Now the keys turn the page again, and the drawing goes with it.
  ASSERT_TRUE(Key("Right"));
  ASSERT_TRUE(RunUntil([&] { return ppt_->GetCurrentPage() == 2; }));
  EXPECT_TRUE(surface()->drawables().empty());
}

TEST_F(PptToolTest, ADrawingGoesWithItsPageButStaysWhenATurnShowsTheSamePage) {
  OpenWindow();
  LoadPages(2);
  ActivateWindow();
  ASSERT_TRUE(ClickTool("pencil"));
  ASSERT_TRUE(DragOnPage({40, 130}, {200, 130}));
  ASSERT_TRUE(RunUntil([&] { return surface()->drawables().size() == 1; }));
  // Left on the first page: the same page, the drawing stays.
  ASSERT_TRUE(Key("Left"));
  RunFor(300ms);
  EXPECT_EQ(surface()->drawables().size(), 1u);
  ASSERT_TRUE(Key("Right"));
  ASSERT_TRUE(RunUntil([&] { return ppt_->GetCurrentPage() == 2; }));
  EXPECT_TRUE(surface()->drawables().empty());
  ASSERT_TRUE(DragOnPage({40, 130}, {200, 130}));
  ASSERT_TRUE(RunUntil([&] { return surface()->drawables().size() == 1; }));
  // Right and Down on the last page, and "next" on the toolbar: still page 2, kept.
  ASSERT_TRUE(Key("Right"));
  ASSERT_TRUE(Key("Down"));
  tool().Click("next");
  RunFor(300ms);
  EXPECT_EQ(ppt_->GetCurrentPage(), 2);
  EXPECT_EQ(surface()->drawables().size(), 1u);
  // A new load clears, though it shows a page numbered like this one would.
  LoadPages(2);
  ASSERT_TRUE(RunUntil([&] { return surface()->drawables().empty(); }));
}

}  // namespace
}  // namespace screens::testing
