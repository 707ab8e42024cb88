/*
 * Loads a picture file as a GDK cursor and answers with an id, its size and its hot spot. One
 * table remembers the answer per path, the other holds the cursor under its id for the users of
 * CursorRegistry(). Only successes are remembered, so a path that failed is tried again on the
 * next call.
 */
#include "platform/gtk/cursor_file.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>

#include "platform/gtk/cursor_registry.h"
#include "platform/gtk/host_surface.h"

namespace platform::gtk {
namespace {

std::map<std::string, CursorFileInfo>& Loaded() {
  static std::map<std::string, CursorFileInfo> loaded;
  return loaded;
}

// gdk-pixbuf hands the hot spot over as text, so it is parsed here.
int HotSpotOption(GdkPixbuf* pixbuf, const char* name) {
  const char* value = gdk_pixbuf_get_option(pixbuf, name);
  return value ? std::atoi(value) : 0;
}

}  // namespace

namespace {

// The loaded cursors, kept for the life of the process and released at its end.
struct LoadedCursors {
  std::map<int, GdkCursor*> byId;
  ~LoadedCursors() {
    for (auto& [id, cursor] : byId)
      g_object_unref(cursor);
  }
};

}  // namespace

std::map<int, GdkCursor*>& CursorRegistry() {
  static LoadedCursors cursors;
  return cursors.byId;
}

CursorFileInfo LoadCursorFile(const std::string& path) {
  auto it = Loaded().find(path);
  if (it != Loaded().end())
    return it->second;
  CursorFileInfo info;
  if (!InitGtk())
    return info;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf)
    return info;
  info.width = gdk_pixbuf_get_width(pixbuf);
  info.height = gdk_pixbuf_get_height(pixbuf);
  info.hotX = HotSpotOption(pixbuf, "x_hot");
  info.hotY = HotSpotOption(pixbuf, "y_hot");
  GdkCursor* cursor =
      gdk_cursor_new_from_pixbuf(gdk_display_get_default(), pixbuf, info.hotX, info.hotY);
  g_object_unref(pixbuf);
  if (!cursor)
    return info;
  // Ids count from 1 because 0 means failure: the first cursor gets 1, the second 2.
  info.id = static_cast<int>(CursorRegistry().size()) + 1;
  CursorRegistry()[info.id] = cursor;
  Loaded()[path] = info;
  return info;
}

}  // namespace platform::gtk
