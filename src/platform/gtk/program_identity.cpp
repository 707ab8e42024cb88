/*
 * Sets the process-wide program name and default window icons through GTK, skipping pictures that
 * fail to load and leaving the default icons unchanged when none does.
 */
#include "platform/gtk/program_identity.h"

#include <gtk/gtk.h>

namespace platform::gtk {

int SetProgramIdentity(const std::string& name, const std::vector<std::string>& iconFiles) {
  g_set_prgname(name.c_str());
  GList* icons = nullptr;
  int loaded = 0;
  for (const std::string& file : iconFiles) {
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) {
      icons = g_list_append(icons, icon);
      ++loaded;
    }
  }
  // GTK keeps its own references to the pictures.
  if (icons)
    gtk_window_set_default_icon_list(icons);
  // Drops the references the loads created; an empty list is fine here.
  g_list_free_full(icons, g_object_unref);
  return loaded;
}

}  // namespace platform::gtk
