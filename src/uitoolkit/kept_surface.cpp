/*
 * Reuses the caller's image surface while its width and height both match the request, and
 * otherwise replaces it, so a resize drops the old pixels.
 */
#include "uitoolkit/kept_surface.h"

namespace UIControl {

cairo_surface_t* KeepImageSurface(SurfacePtr& kept, int width, int height, OnReuse reuse) {
  cairo_surface_t* surface = kept.get();
  if (surface && cairo_image_surface_get_width(surface) == width &&
      cairo_image_surface_get_height(surface) == height) {
    if (reuse == OnReuse::kClear) {
      CairoPtr dc(cairo_create(surface));
      // Cairo's default operator blends, and blending transparent paint would change nothing;
      // CLEAR really erases.
      cairo_set_operator(dc.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(dc.get());
      cairo_surface_flush(surface);
    }
    return surface;
  }
  // Cairo answers a failed allocation with an error surface, never null.
  kept.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(kept.get()) != CAIRO_STATUS_SUCCESS) {
    kept.reset();
    return nullptr;
  }
  return kept.get();
}

}  // namespace UIControl
