// The page canvases of a laid-out document at the stamp's resolution, as
// the PDF stamp measures them (PdfCanvases), in the filter's terms.
//
// Units: pixels, the visible box as the page stores it (before /Rotate).
#pragma once

#include <string_view>
#include <string>
#include <vector>

namespace wmark::print {

struct PageCanvas {
  int widthPx = 0;   // the visible box as the page stores it
  int heightPx = 0;
  int orientation = 0;  // /Rotate in clockwise quarter turns
  int firstPage = 1;    // the first page of the document that has it
};

// The distinct canvases of the document's pages at `dpi`, measured as the
// stamp measures them: the CropBox within the MediaBox, else the MediaBox,
// in whole pixels rounded up. Throws FilterError for a document that
// cannot be read.
[[nodiscard]] std::vector<PageCanvas> DocumentCanvases(std::string_view document, int dpi);

// "page 3 (827 x 1170 px at 100 dpi)", the size as the page is shown, for
// messages.
[[nodiscard]] std::string CanvasText(const PageCanvas& canvas, int dpi);

}  // namespace wmark::print
