// The pages of a PDF file rendered to pixel pictures (poppler). Used to turn the PDF
// made by the office program into one page picture per slide.
//
// Threads: one PdfPages is used by one thread at a time; different documents may be
// rendered on different threads. Owned by whoever opened it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class PdfPages {
 public:
  // Null when the file is missing, locked or not a PDF.
  static std::unique_ptr<PdfPages> Open(const std::string& path);
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  int pageCount() const;

  // Renders page `index` (from 0) stretched to exactly `width` × `height` pixels (the
  // page's own aspect ratio is not kept) over a white background: `*bgr` receives the
  // rows top first, 3 bytes per pixel in blue, green, red order, `width` × 3 bytes per
  // row. False for a page that does not exist or cannot be rendered.
  bool RenderPage(int index, int width, int height, std::vector<std::uint8_t>* bgr) const;

 private:
  struct Impl;
  explicit PdfPages(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
