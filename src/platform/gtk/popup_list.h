// The open list of a drop-down box: a pop-up window under the box, exactly as wide as
// it, in a one-pixel grey frame, one entry per row. The lit entry (blue, white text) is
// the current one when the list opens and then the one under the pointer or moved to
// with the arrow keys. A click on an entry (or Enter) chooses it; a press outside, Escape,
// a broken grab or its window going away closes the list without a choice. While open it
// holds the pointer and the keyboard, as such lists do. At most one is open. UI thread
// only; no GTK type crosses this header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/message.h"

namespace platform::gtk {

struct PopupListStyle {
  std::string fontFamily;  // a family list
  int pixelHeight = 12;
  int itemHeight = 25;
  int textLeft = 5;  // where an entry's text starts, from the entry's left end
};

// Opens the list of `items` under the client rectangle (x, y, width, height) of `host`
// with entry `current` lit (none when out of range). `chosen` gets the index of the
// entry chosen, after the list has closed; nothing when it closes without a choice.
// Returns false when it cannot open (no such window, no entries, nothing to grab).
bool PopupList(WindowHandle host,
               int x,
               int y,
               int width,
               int height,
               const std::vector<std::string>& items,
               int current,
               const PopupListStyle& style,
               std::function<void(int index)> chosen);

// Closes the open list, if any, without a choice (a modal box is about to open).
void ClosePopupList();

// Whether a list is open now.
bool IsPopupListOpen();

}  // namespace platform::gtk
