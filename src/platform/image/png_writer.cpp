// Writing PNG files: the page files made from downloaded lesson pictures.
#include "platform/file_util.h"
#include "platform/image/picture.h"

namespace platform {

bool WritePicturePng(const Picture& picture, const std::string& path) {
  if (!picture || path.empty())
    return false;
  // A page file is an ordinary file of the user, as the converted pages are.
  ReplacingFile file(path, 0644);
  if (!file.Open())
    return false;
  cairo_surface_flush(picture.surface());
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      picture.surface(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<ReplacingFile*>(closure);
        return out->Write(reinterpret_cast<const char*>(data), length) ? CAIRO_STATUS_SUCCESS
                                                                       : CAIRO_STATUS_WRITE_ERROR;
      },
      &file);
  // Not synced: a page lost to a crash is downloaded again, and syncing each of a
  // lesson's pages would make a slow disk slower still.
  return status == CAIRO_STATUS_SUCCESS && file.Commit(false);
}

}  // namespace platform
