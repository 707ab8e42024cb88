// PdfPages: page pictures rendered from a PDF, stretched to the page size over white.
#include "platform/office/pdf_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/child_process.h"

namespace {

// A PDF of 4:3 pages (400 × 300 points) without any background: each page draws only
// the given content stream, so everything else on it is transparent.
std::string MakePdf(const std::vector<std::string>& pageContents) {
  std::vector<std::string> objects;
  const int pages = static_cast<int>(pageContents.size());
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i)
    kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents " +
                      std::to_string(4 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(pageContents[i].size()) + " >>\nstream\n" +
                      pageContents[i] + "\nendstream");
  }
  std::ostringstream pdf;
  pdf << "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.str().size());
    pdf << i + 1 << " 0 obj\n" << objects[i] << "\nendobj\n";
  }
  const std::size_t xref = pdf.str().size();
  pdf << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf << line;
  }
  pdf << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
      << xref << "\n%%EOF\n";
  return pdf.str();
}

class PdfPagesTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = dir_.Sub(name);
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  // Blue, green, red bytes of the pixel at (x, y) of a top-down BGR picture.
  static std::uint32_t RgbAt(const std::vector<std::uint8_t>& bgr, int width, int x, int y) {
    const std::uint8_t* p = bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
  }

  TempDir dir_;
};

TEST_F(PdfPagesTest, PageIsStretchedToThePictureWithWhiteWhereItIsTransparent) {
  // Page 1: blue over the top-left quarter (PDF counts y from the bottom).
  // Page 2: green over the bottom-right quarter.
  auto pages = platform::PdfPages::Open(
      Write("two.pdf", MakePdf({"0 0 1 rg 0 150 200 150 re f", "0 1 0 rg 200 0 200 150 re f"})));
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->pageCount(), 2);

  struct Case {
    int page, x, y;
    std::uint32_t rgb;
  };
  const Case cases[] = {
      {0, 4, 4, 0x0000FF},     {0, 315, 175, 0x0000FF}, {0, 325, 4, 0xFFFFFF},
      {0, 4, 185, 0xFFFFFF},   {0, 635, 355, 0xFFFFFF}, {1, 325, 185, 0x00FF00},
      {1, 635, 355, 0x00FF00}, {1, 4, 4, 0xFFFFFF},     {1, 315, 175, 0xFFFFFF},
  };
  std::vector<std::uint8_t> bgr[2];
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(pages->RenderPage(page, 640, 360, &bgr[page]));
    ASSERT_EQ(bgr[page].size(), 640u * 360u * 3u);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(RgbAt(bgr[c.page], 640, c.x, c.y), c.rgb)
        << "page " << c.page << " at " << c.x << "," << c.y;
  }
}

TEST_F(PdfPagesTest, OddSizesAreRenderedExactly) {
  auto pages = platform::PdfPages::Open(Write("one.pdf", MakePdf({"1 0 0 rg 0 0 400 300 re f"})));
  ASSERT_TRUE(pages);
  for (auto [width, height] : {std::pair{1, 1}, {333, 77}, {1280, 720}}) {
    std::vector<std::uint8_t> bgr;
    ASSERT_TRUE(pages->RenderPage(0, width, height, &bgr));
    ASSERT_EQ(bgr.size(), static_cast<std::size_t>(width) * height * 3);
    // The page is red to its last pixel: the stretch covers the whole picture.
    EXPECT_EQ(RgbAt(bgr, width, width - 1, height - 1), 0xFF0000u) << width << "x" << height;
  }
}

TEST_F(PdfPagesTest, RefusesWhatCannotBeRendered) {
  EXPECT_FALSE(platform::PdfPages::Open(dir_.Sub("missing.pdf")));
  EXPECT_FALSE(platform::PdfPages::Open(Write("text.pdf", "not a pdf at all")));

  auto pages = platform::PdfPages::Open(Write("one.pdf", MakePdf({"0 0 1 rg 0 0 10 10 re f"})));
  ASSERT_TRUE(pages);
  std::vector<std::uint8_t> bgr;
  EXPECT_FALSE(pages->RenderPage(1, 640, 360, &bgr));
  EXPECT_FALSE(pages->RenderPage(-1, 640, 360, &bgr));
  EXPECT_FALSE(pages->RenderPage(0, 0, 360, &bgr));
}

}  // namespace
