#include "pdf/canvas_limits.h"

#include <cstdint>

#include "common/limits.h"
#include "pictures/page_image.h"

namespace wmark::job_tool {

void RequireStampCanvas(const PdfPageCanvas& canvas, int pageNumber, int dpi, double maxMegapixels,
                        const std::string& documentName) {
  const std::string page = documentName + ": page " + std::to_string(pageNumber);
  RequirePixelLimit(canvas.widthPx, canvas.heightPx, maxMegapixels, page + " at " + std::to_string(dpi) + " dpi");
  const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
  const auto shownWidth = static_cast<std::uint64_t>(turned ? canvas.heightPx : canvas.widthPx);
  const auto shownHeight = static_cast<std::uint64_t>(turned ? canvas.widthPx : canvas.heightPx);
  RequireMemory(OutputBitmapBytes(shownWidth, shownHeight),
                page + " is " + std::to_string(canvas.widthPx) + " x " + std::to_string(canvas.heightPx) + " px at " +
                    std::to_string(dpi) + " dpi: its watermark");
}

}  // namespace wmark::job_tool
