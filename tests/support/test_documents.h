// PDFs the print tests write themselves with qpdf's library: pages of any
// size, turned by /Rotate, cut by a CropBox, each with its number in
// Helvetica (extractable text) and a grey block and a black rule (content
// the watermark is multiplied into).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pictures/page_image.h"

namespace wmark::test {

// Page `page` (from 1) of a PDF as pdftoppm draws it at `dpi`, through a PNG
// in `work`, removed after.
[[nodiscard]] job_tool::PageImage RenderPdfPage(const std::filesystem::path& pdf, int page, int dpi,
                                                const std::filesystem::path& work);

struct TestPage {
  double widthPt = 595;
  double heightPt = 842;
  int rotate = 0;
  std::optional<std::array<double, 4>> cropBox;  // llx lly urx ury
};

// Page n (from 1) says "Page n of the print test".
void WriteTestPdf(const std::filesystem::path& path, const std::vector<TestPage>& pages);

// What a page of a PDF says of its geometry, read with qpdf.
struct PageGeometry {
  std::array<double, 4> mediaBox{};
  std::array<double, 4> cropBox{};  // the MediaBox when there is none
  int rotate = 0;
  friend bool operator==(const PageGeometry&, const PageGeometry&) = default;
};
// Empty when qpdf cannot read the file (or there is none).
[[nodiscard]] std::vector<PageGeometry> PdfPageGeometry(const std::filesystem::path& path);

}  // namespace wmark::test
