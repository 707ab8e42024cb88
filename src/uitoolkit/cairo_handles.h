// RAII holders of the Cairo and Pango handles the toolkit draws with. Any thread that
// owns the object.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>

namespace UIControl {

struct CairoDeleter {
  void operator()(cairo_t* dc) const { cairo_destroy(dc); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
  void operator()(PangoAttrList* attributes) const { pango_attr_list_unref(attributes); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, CairoDeleter>;
using AttrListPtr = std::unique_ptr<PangoAttrList, CairoDeleter>;

}  // namespace UIControl
