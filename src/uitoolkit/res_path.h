// GetResPath: the full path of a skin file (pictures, cursors, the test sound) in the
// program's skin folder. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace UIControl {

// The skin folder joined with `fileName`. A name that would leave the folder (absolute,
// or with a ".." part) gives an empty path, so controls load nothing.
std::string GetResPath(std::string_view fileName);

// Overrides the skin folder (tests, the gallery); empty restores the default.
void SetResFolderForTesting(const std::string& folder);

}  // namespace UIControl
