// ImageControl (kind 5): a picture file (PNG, JPEG, BMP) stretched to the control's
// rectangle and blended with its alpha. The picture is loaded when the path is set and
// scaled once per size. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "uitoolkit/cairo_handles.h"
#include "uitoolkit/ui_control_base.h"

namespace UIControl {

class ImageControl : public UIControlBase {
 public:
  // 1, or 0 for an empty path. The file is read every time, also for the current path
  // (its content may have changed); a file that cannot be read leaves no picture and
  // the control paints nothing.
  int SetImage(std::string_view path);
  std::string GetImage() const { return path_; }
  bool HasPicture() const { return image_ != nullptr; }

  void Paint(cairo_t* dc) override;

 private:
  void RebuildCache(int width, int height);

  std::string path_;
  SurfacePtr image_;
  SurfacePtr cache_;
  int cacheWidth_ = 0;
  int cacheHeight_ = 0;
};

}  // namespace UIControl
