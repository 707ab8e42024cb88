// The open-file dialog of the platform (GtkFileChooserDialog, not a portal), modal over
// its owner window. UI thread only; it runs a nested loop until the user decides.
#pragma once

#include <string>
#include <vector>

#include "platform/message.h"

namespace platform::gtk {

struct OpenFileRequest {
  WindowHandle owner = kNoWindow;  // a host surface, or none
  std::string title;
  std::string filterName;               // shown in the type list
  std::vector<std::string> extensions;  // without the dot, matched in any case
};

// The path the user confirmed, or empty (cancelled, closed, or no display).
std::string RunOpenFileDialog(const OpenFileRequest& request);

// Whether `name` ends with "." and one of `extensions`, in any case.
bool HasExtension(const std::string& name, const std::vector<std::string>& extensions);

}  // namespace platform::gtk
