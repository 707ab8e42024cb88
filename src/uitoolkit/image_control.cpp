#include "uitoolkit/image_control.h"

#include "platform/image/picture.h"

namespace UIControl {

int ImageControl::SetImage(std::string_view path) {
  if (path.empty())
    return 0;
  // The same path loads the file again: a new presentation writes its pages under the
  // names of the previous one, and the screen must show the new picture.
  image_.reset();
  cache_.reset();
  cacheWidth_ = cacheHeight_ = 0;
  path_ = path;
  platform::Picture picture = platform::LoadPicture(path_);
  if (picture)
    image_.reset(picture.Release());
  return 1;
}

void ImageControl::RebuildCache(int width, int height) {
  // Premultiplied ARGB of exactly the control's size; Cairo blends it as is.
  cache_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cacheWidth_ = width;
  cacheHeight_ = height;
  CairoPtr dc(cairo_create(cache_.get()));
  int imageWidth = cairo_image_surface_get_width(image_.get());
  int imageHeight = cairo_image_surface_get_height(image_.get());
  if (imageWidth != width || imageHeight != height) {
    cairo_scale(dc.get(), static_cast<double>(width) / imageWidth,
                static_cast<double>(height) / imageHeight);
  }
  cairo_set_source_surface(dc.get(), image_.get(), 0, 0);
  // Scaling up must not pull in transparent pixels beyond the edges.
  cairo_pattern_set_extend(cairo_get_source(dc.get()), CAIRO_EXTEND_PAD);
  cairo_set_operator(dc.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(dc.get());
}

void ImageControl::Paint(cairo_t* dc) {
  if (!IsVisible() || !CanPaint())
    return;
  int width = rect_.Width();
  int height = rect_.Height();
  if (image_ && width > 0 && height > 0) {
    if (!cache_ || cacheWidth_ != width || cacheHeight_ != height)
      RebuildCache(width, height);
    cairo_save(dc);
    cairo_set_source_surface(dc, cache_.get(), rect_.left, rect_.top);
    cairo_rectangle(dc, rect_.left, rect_.top, width, height);
    cairo_fill(dc);
    cairo_restore(dc);
  }
  PaintChildren(dc);
}

}  // namespace UIControl
