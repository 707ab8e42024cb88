// How the program's windows present themselves to the desktop: the window class that
// desktop entries and window managers match (WM_CLASS) and the icon every window carries.
// Main thread, once, before the first window (before InitGtk for the class to apply).
#pragma once

#include <string>
#include <vector>

namespace platform::gtk {

// `name` becomes the program name GTK derives the window class from: "veltrano" gives
// WM_CLASS "veltrano", "Veltrano" whatever the executable is called. `iconFiles` are
// PNG pictures of the icon in several sizes; the window manager picks the size it
// shows. Files that cannot be read are skipped. Returns how many icon pictures loaded.
int SetProgramIdentity(const std::string& name, const std::vector<std::string>& iconFiles);

}  // namespace platform::gtk
