// The presentation file chosen in the room window's open-file dialog, with real input:
// the teacher types the file's path into the GTK file chooser; the file loads behind the
// loading animation (LibreOffice converts it) and its first page shows, or, for a
// damaged file, the animation stops and the file choice comes back.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fstream>

#include "../presentation/office_decks.h"
#include "presentation/convert_presentation.h"
#include "room_window_fixture.h"
#include "uitoolkit/image_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;
using namespace UIControl;

class RoomFileChoiceTest : public RoomWindowTest {
 protected:
  UIControlBase* Control(const std::string& name) { return FindControl(room_->window(), name); }
  bool Shown(const std::string& name) {
    UIControlBase* control = Control(name);
    return control && control->IsVisible();
  }

  // Types `path` into the open-file dialog once it has opened and stands still, and
  // confirms it with Enter; returns at once (the dialog runs inside the click).
  std::unique_ptr<ChildProcess> TypeIntoFileDialog(const std::string& path) {
    return ShellLater(
        "for round in $(seq 300); do\n"
        "  w=$(xdotool search --onlyvisible --name '^打开$' 2>/dev/null | head -n 1)\n"
        "  [ -n \"$w\" ] && break\n"
        "  sleep 0.1\n"
        "done\n"
        "[ -n \"$w\" ] || exit 1\n"
        "last=; same=0\n"
        "for round in $(seq 100); do\n"
        "  now=$(xdotool getwindowgeometry --shell $w 2>/dev/null | tr '\\n' ' ')\n"
        "  if [ -n \"$now\" ] && [ \"$now\" = \"$last\" ]; then same=$((same + 1)); else same=0; "
        "fi\n"
        "  [ $same -ge 2 ] && break\n"
        "  last=$now\n"
        "  sleep 0.1\n"
        "done\n"
        // A click on the empty end of the file list gives the dialog the keyboard.
        "xdotool mousemove --window $w 700 500 click 1\n"
        "xdotool key ctrl+l\n"
        "xdotool type --delay 20 '" +
        path +
        "'\n"
        // The location field lists the folder's names that begin alike once it has read
        // the folder; Enter then first closes that list, as it would for a user.
        "for press in 1 2; do\n"
        "  xdotool key Return\n"
        "  for round in $(seq 20); do\n"
        "    xdotool search --onlyvisible --name '^打开$' 2>/dev/null | grep -qx \"$w\" || exit 0\n"
        "    sleep 0.1\n"
        "  done\n"
        "done\n"
        // A path the dialog did not take leaves it open: close it, so the test ends.
        "for round in $(seq 100); do\n"
        "  xdotool search --onlyvisible --name '^打开$' 2>/dev/null | grep -qx \"$w\" || exit 0\n"
        "  sleep 0.1\n"
        "done\n"
        "xdotool mousemove --window $w 700 500 click 1 key Escape\n"
        "exit 2\n");
  }
};

TEST_F(RoomFileChoiceTest, ChosenFileLoadsBehindTheAnimationAndADamagedOneStopsIt) {
  // A three-slide deck (the first slide: a blue rectangle over its top-left quarter),
  // made with LibreOffice from a flat-XML file.
  std::string flat = home_->Sub("deck.fodp");
  ASSERT_TRUE(office_decks::WriteFlatDeck(flat));
  std::string deck = office_decks::ConvertWithOffice(flat, "odp", home_->path(), home_->path());
  ASSERT_FALSE(deck.empty());
  std::string broken = home_->Sub("broken.PPTX");
  std::ofstream(broken) << "this is not a presentation";
  // An empty file is no presentation either (the office program would open it as a new
  // one with a blank slide); it is refused before the office program runs.
  std::string empty = home_->Sub("empty.pptx");
  std::ofstream(empty).flush();

  OpenWindow();
  room_->SetTitle("一元一次方程");
  struct Case {
    std::string path;
    int pages;
    bool refusedAtOnce;
  } cases[] = {{broken, 0, false}, {empty, 0, true}, {deck, office_decks::kSlideCount, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(Shown("ppt_default_select"));
    auto typing = TypeIntoFileDialog(c.path);
    ASSERT_TRUE(typing);
    ASSERT_TRUE(Clicked("ppt_default_select"));
    EXPECT_EQ(WaitChild(*typing), 0);
    EXPECT_EQ(ppt_->presentationPath(), c.path);
    if (!c.refusedAtOnce) {
      // The dialog has closed and the load runs (LibreOffice takes seconds even to
      // refuse a file) behind the moving animation.
      ASSERT_TRUE(ppt_->IsBusy());
      EXPECT_TRUE(room_->modeArea().animating());
      EXPECT_TRUE(Shown("pptloadanis"));
      EXPECT_TRUE(RunUntil([&] { return room_->modeArea().animationFrame() > 2; }, 5s));
    }
    ASSERT_TRUE(RunUntil([&] { return !ppt_->IsBusy(); }, 180s));
    EXPECT_FALSE(room_->modeArea().animating());
    EXPECT_FALSE(Shown("pptloadanis"));
    EXPECT_EQ(ppt_->GetPageCount(), c.pages);
    if (c.pages == 0) {
      EXPECT_TRUE(Shown("ppt_default_select"));
      EXPECT_FALSE(Shown("Select_PptImage"));
      EXPECT_EQ(control_.Count("ChangeClassMode:0"), 0);
      continue;
    }
    // The first page shows, and with no mode chosen the presentation became the mode.
    ASSERT_TRUE(RunUntil([&] { return Shown("Select_PptImage"); }));
    std::string first;
    ASSERT_EQ(ppt_->GetCurrentPage(&first), 1);
    EXPECT_EQ(dynamic_cast<ImageControl*>(Control("Select_PptImage"))->GetImage(), first);
    EXPECT_EQ(control_.Count("ChangeClassMode:0"), 1);
    Rect page = Control("Select_PptRender")->GetRect();
    EXPECT_TRUE(RunUntil([&] {
      return WindowPixel(room_->window(), page.left + 200, page.top + 90) == 0x0000FF;
    })) << std::hex
        << WindowPixel(room_->window(), page.left + 200, page.top + 90);
  }
}

// The data folder fills up (a 4 KiB tmpfs over it: not one page picture fits) while the
// chosen presentation converts: the window's box "课件加载失败" comes before the load
// ends and is answered with "确定"; the animation stops, the file choice comes back, no
// broken page is left in the folder, and the room goes on.
TEST_F(RoomFileChoiceTest, AFullDataFolderDuringTheConversionSaysSoAndLeavesNoBrokenPage) {
  std::string flat = home_->Sub("deck.fodp");
  ASSERT_TRUE(office_decks::WriteFlatDeck(flat));
  std::string deck = office_decks::ConvertWithOffice(flat, "odp", home_->path(), home_->path());
  ASSERT_FALSE(deck.empty());
  const std::string folder = home_->Sub("cache");  // the presentation manager's data folder
  std::filesystem::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string folder;
    ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
  } unmount{folder};

  OpenWindow();
  auto typing = TypeIntoFileDialog(deck);
  ASSERT_TRUE(typing);
  ASSERT_TRUE(Clicked("ppt_default_select"));
  EXPECT_EQ(WaitChild(*typing), 0);
  ASSERT_TRUE(ppt_->IsBusy());
  const auto chosen = std::chrono::steady_clock::now();
  auto answer = AnswerNextBox(1, 0);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(RunUntil([&] { return !ppt_->IsBusy(); }, 180s));
  EXPECT_EQ(WaitChild(*answer), 0) << "no box about the pages that could not be saved";
  std::printf("the box was answered and the load ended %.2f s after the file was chosen\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count());
  EXPECT_FALSE(room_->modeArea().animating());
  EXPECT_EQ(ppt_->GetPageCount(), 0);
  EXPECT_TRUE(Shown("ppt_default_select"));
  EXPECT_FALSE(Shown("Select_PptImage"));
  // The room's own folders (the chat page's storage among them) may stand there; no
  // page picture may.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png")
      ADD_FAILURE() << entry.path() << " left in the full folder";
  }
}

}  // namespace
}  // namespace screens::testing
