// RoomWindowDriver: drives the real program's room window (1020 × 680) on the private X
// display with real input, by the window's own layout: its tabs, the "begin" button of a
// class mode, start/stop, the camera corner, the presentation toolbar, strokes on the
// page and the program's message boxes. Shared by the rehearsal of a whole class and by
// the soak benchmark. UI (test) thread only.
#pragma once

#include <string>
#include <vector>

#include "support/x11_fixture.h"

class RoomWindowDriver : public X11Test {
 protected:
  // A point of a window, relative to its top-left corner.
  struct At {
    int x, y;
  };

  // The program's window title (xdotool's regular expression) and the course list's
  // title bar colour.
  static constexpr char kTitle[] = "^朗星台直播工具$";
  static constexpr long kTitleBar = 0x334259;
  static constexpr int kRoomWidth = 1020;
  static constexpr int kRoomHeight = 680;

  // Points of the room window, from its layout: the class-mode area at (1, 35), its page
  // at (1, 116), the presentation area at (29, 176) (640 × 360), the toolbar's buttons on
  // the row y = 520, the bottom bar at (1, 622), the right column at (698, 35).
  static constexpr At kTabPresentation{63, 60}, kTabCamera{187, 60}, kTabDesktop{311, 60};
  static constexpr At kBeginButton{349, 577};
  static constexpr At kOpenFile{349, 254};
  static constexpr At kStartStop{641, 651};
  static constexpr At kCornerButton{958, 60}, kCornerLeftTop{870, 109};
  static constexpr At kPage{29, 176};
  static constexpr int kToolRow = 520;
  static constexpr At kText{213, kToolRow}, kPencil{241, kToolRow}, kArrow{269, kToolRow},
      kRectangle{297, kToolRow}, kEllipse{325, kToolRow}, kEraser{353, kToolRow},
      kPrevious{409, kToolRow}, kNext{487, kToolRow};
  // The course list: the fourth lesson's enter button, the close button, the login fields.
  static constexpr At kEnterFourth{939, 585}, kClose{998, 18}, kMobileField{511, 283};

  // Top-left corner of the program's visible window `width` wide; false when none.
  bool Origin(int width, At* origin);
  // The colour of a point of the room window (or of the course list, the same width),
  // or -1 when no such window shows.
  long Pixel(At at);
  bool ClickAt(At at);
  // A drag with the left button on the presentation page, from `from` to `to` (page points).
  bool DragOnPage(At from, At to);
  // Clicks button `index` of a message box of `count` buttons once it is open, and waits
  // until it has closed.
  bool AnswerBox(int count, int index);
  // Switches the class to the mode of `tab`: the tab, its "begin" button, then "yes" in
  // the question that follows.
  bool EnterMode(At tab);
  // Saves the room window as a PNG.
  bool Shot(const std::string& path);
  // The output of a tool run to its end.
  std::string Output(std::vector<std::string> argv);
};
