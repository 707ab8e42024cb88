// KeepImageSurface: the image surface a painter draws into on every paint (the window's
// back buffer, the drawing surface's layer, a render control's snapshot), kept while its
// size holds: a new block of a few megabytes on every paint piles up in the allocator's
// heap over a long class. The caller owns `kept`; the surface returned is borrowed from it.
// Any thread that owns `kept`.
#pragma once

#include "uitoolkit/cairo_handles.h"

namespace UIControl {

// What a kept surface holds when it is handed out again.
enum class OnReuse {
  kKeepPixels,  // the caller writes every pixel anyway
  kClear,       // transparent: nothing of the last picture survives
};

// Leaves in `kept` a 32-bit ARGB image surface of `width` x `height` (both > 0) and
// returns it: the one `kept` holds when its size matches, its pixels as `reuse` says;
// else a new, transparent one. Null, with `kept` emptied, when no surface of that size
// can be made (memory, a size Cairo refuses).
cairo_surface_t* KeepImageSurface(SurfacePtr& kept, int width, int height, OnReuse reuse);

}  // namespace UIControl
