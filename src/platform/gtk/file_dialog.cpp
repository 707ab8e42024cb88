/*
 * Runs a modal GTK open dialog and returns the chosen path, listing only files whose names pass
 * HasExtension. The filter borrows the request's extension list; that works because the dialog is
 * run and destroyed before the function returns, while the caller's request still exists.
 */
#include "platform/gtk/file_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "platform/gtk/host_surface_impl.h"

namespace platform::gtk {
namespace {

// Matches on the name the chooser shows, as GTK's own name patterns do. (Asking for the
// full path too would make GTK 3.24's location-field completion build one for every
// name it checks and never free it.)
gboolean MatchesExtension(const GtkFileFilterInfo* info, gpointer data) {
  const auto* extensions = static_cast<const std::vector<std::string>*>(data);
  return info->display_name && HasExtension(info->display_name, *extensions);
}

}  // namespace

// Both sides are lowered, so "Photo.JPG" matches "jpg". An empty list matches nothing.
bool HasExtension(const std::string& name, const std::vector<std::string>& extensions) {
  auto lower = [](std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // the bytes of UTF-8 names can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  const std::string lowered = lower(name);
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
    const std::string suffix = "." + lower(extension);
    // The name must be longer than the suffix, so a file called just ".jpg" does not match.
    return lowered.size() > suffix.size() &&
           lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

std::string RunOpenFileDialog(const OpenFileRequest& request) {
  GtkWindow* owner = nullptr;
  if (GtkWidget* window = SurfaceWindow(request.owner))
    owner = GTK_WINDOW(window);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_OPEN, "取消", GTK_RESPONSE_CANCEL,
      "打开", GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog)
    return {};
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Without extensions no filter is added and the chooser lists every file.
  if (!request.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filterName.c_str());
    // The cast only satisfies gpointer, as MatchesExtension reads the list as const. No destroy
    // function is given because the list is borrowed.
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, MatchesExtension,
                               const_cast<std::vector<std::string>*>(&request.extensions), nullptr);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return path;
}

}  // namespace platform::gtk
