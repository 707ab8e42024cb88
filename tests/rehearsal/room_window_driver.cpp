/*
 * Turns points relative to the room window, or to the page inside it, into screen coordinates for
 * xdotool and for pixel reads. Clicks, drags, pixel reads and screenshots ask Origin for the
 * window's position afresh, so a window moved between two steps is still hit. Message boxes go
 * through ClickWhenSettled instead, with their own width.
 */
#include "room_window_driver.h"

#include <sstream>

using namespace std::chrono_literals;

bool RoomWindowDriver::Origin(int width, At* origin) {
  std::string out = dir_.Sub("windows.txt");
  // Several windows carry the same title, so the width picks the right one; the first match prints
  // its position and ends the shell with 0.
  std::string script = "for w in $(xdotool search --onlyvisible --name '" + std::string(kTitle) +
                       "' 2>/dev/null); do eval $(xdotool getwindowgeometry --shell $w); "
                       "[ \"$WIDTH\" = " +
                       std::to_string(width) + " ] && echo $X $Y && exit 0; done; exit 1";
  if (!RunTool({"sh", "-c", script}, out))
    return false;
  std::istringstream in(ReadFile(out));
  return static_cast<bool>(in >> origin->x >> origin->y);
}

long RoomWindowDriver::Pixel(At at) {
  At origin{};
  return Origin(kRoomWidth, &origin) ? ScreenPixel(origin.x + at.x, origin.y + at.y) : -1;
}

bool RoomWindowDriver::ClickAt(At at) {
  At origin{};
  return Origin(kRoomWidth, &origin) && Xdo({"mousemove", std::to_string(origin.x + at.x),
                                             std::to_string(origin.y + at.y), "click", "1"});
}

bool RoomWindowDriver::DragOnPage(At from, At to) {
  At origin{};
  if (!Origin(kRoomWidth, &origin))
    return false;
  // With the window at x = 100, page x 60 becomes 100 + 29 + 60 = 189.
  auto x = [&](int v) { return std::to_string(origin.x + kPage.x + v); };
  auto y = [&](int v) { return std::to_string(origin.y + kPage.y + v); };
  return Xdo({"mousemove", x(from.x), y(from.y), "mousedown", "1", "mousemove",
              x((from.x + to.x) / 2), y((from.y + to.y) / 2), "mousemove", x(to.x), y(to.y),
              "mouseup", "1"});
}

// Buttons are 110 apart in a centred row: of two, index 0 is aimed at 1 + 135 + 0 + 50 = 186,
// index 1 at 296.
bool RoomWindowDriver::AnswerBox(int count, int index) {
  // The window manager may still move a box it has just mapped: the helper aims only
  // once the box stays put, and ends with 0 once the box has gone after the click.
  int left = 1 + (490 - count * 110) / 2 + 110 * index + 50;
  int top = 320 - 1 - 70 + 17;
  auto answer = ClickWhenSettled(kTitle, 480, left, top);
  return answer && WaitChild(*answer, 40s) == 0;
}

bool RoomWindowDriver::EnterMode(At tab) {
  if (!ClickAt(tab))
    return false;
  RunFor(500ms);
  return ClickAt(kBeginButton) && AnswerBox(2, 0);
}

bool RoomWindowDriver::Shot(const std::string& path) {
  At origin{};
  return Origin(kRoomWidth, &origin) &&
         Screenshot(
             UIControl::Rect{origin.x, origin.y, origin.x + kRoomWidth, origin.y + kRoomHeight},
             path);
}

std::string RoomWindowDriver::Output(std::vector<std::string> argv) {
  std::string out = dir_.Sub("tool.out");
  RunTool(std::move(argv), out);
  return ReadFile(out);
}
