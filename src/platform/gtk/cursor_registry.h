// The cursors loaded from files, by id (platform only).
#pragma once

#include <gdk/gdk.h>

#include <map>

namespace platform::gtk {

std::map<int, GdkCursor*>& CursorRegistry();

}  // namespace platform::gtk
