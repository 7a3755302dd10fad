#include "print/page_canvases.h"

#include "common/errors.h"
#include "pdf/pdf_stamp.h"
#include "print/print_job.h"

namespace wmark::print {

std::vector<PageCanvas> DocumentCanvases(std::string_view document, int dpi) {
  std::vector<PageCanvas> canvases;
  try {
    for (const job_tool::PdfDocumentCanvas& found : job_tool::PdfCanvases(document, "the laid-out document", dpi)) {
      canvases.push_back({found.canvas.widthPx, found.canvas.heightPx, found.canvas.orientation, found.firstPage});
    }
  } catch (const job_tool::FileError& error) {
    throw FilterError(error.what());
  }
  return canvases;
}

std::string CanvasText(const PageCanvas& canvas, int dpi) {
  const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
  return "page " + std::to_string(canvas.firstPage) + " (" + std::to_string(turned ? canvas.heightPx : canvas.widthPx) +
         " x " + std::to_string(turned ? canvas.widthPx : canvas.heightPx) + " px at " + std::to_string(dpi) + " dpi)";
}

}  // namespace wmark::print
