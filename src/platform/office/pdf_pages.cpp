// PdfPages over poppler-cpp.
#include "platform/office/pdf_pages.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/debug_log.h"

namespace platform {
namespace {

void PopplerMessage(const std::string& message, void*) {
  DebugLog("platform/office", "poppler: %s", message.c_str());
}

// poppler writes its complaints about broken files to standard error unless told
// otherwise; they belong in the program's debug text.
void RoutePopplerMessages() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(PopplerMessage, nullptr); });
}

}  // namespace

struct PdfPages::Impl {
  std::unique_ptr<poppler::document> document;
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::Open(const std::string& path) {
  RoutePopplerMessages();
  auto impl = std::make_unique<Impl>();
  impl->document.reset(poppler::document::load_from_file(path));
  if (!impl->document || impl->document->is_locked())
    return nullptr;
  return std::unique_ptr<PdfPages>(new PdfPages(std::move(impl)));
}

int PdfPages::pageCount() const {
  return impl_->document->pages();
}

bool PdfPages::RenderPage(int index, int width, int height, std::vector<std::uint8_t>* bgr) const {
  if (!bgr || width <= 0 || height <= 0 || index < 0 || index >= pageCount())
    return false;
  std::unique_ptr<poppler::page> page(impl_->document->create_page(index));
  if (!page)
    return false;
  const poppler::rectf box = page->page_rect();
  double pageWidth = box.width();
  double pageHeight = box.height();
  // A page turned by a quarter is drawn with its sides swapped.
  const auto orientation = page->orientation();
  if (orientation == poppler::page::landscape || orientation == poppler::page::seascape)
    std::swap(pageWidth, pageHeight);
  if (pageWidth <= 0 || pageHeight <= 0)
    return false;

  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_bgr24);
  // Whatever the slide leaves transparent shows as white paper.
  renderer.set_paper_color(0xFFFFFFFF);
  renderer.set_render_hints(poppler::page_renderer::antialiasing |
                            poppler::page_renderer::text_antialiasing |
                            poppler::page_renderer::text_hinting);
  // Separate horizontal and vertical resolutions stretch the page to the picture.
  const double xres = 72.0 * width / pageWidth;
  const double yres = 72.0 * height / pageHeight;
  const poppler::image image = renderer.render_page(page.get(), xres, yres, 0, 0, width, height);
  if (!image.is_valid() || image.format() != poppler::image::format_bgr24)
    return false;

  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // White first: rounding may leave the rendered picture a pixel short of the size.
  bgr->assign(rowBytes * height, 0xFF);
  const int rows = std::min(height, image.height());
  const std::size_t copyBytes = static_cast<std::size_t>(std::min(width, image.width())) * 3;
  for (int y = 0; y < rows; ++y)
    std::memcpy(bgr->data() + y * rowBytes, image.const_data() + y * image.bytes_per_row(),
                copyBytes);
  return true;
}

}  // namespace platform
