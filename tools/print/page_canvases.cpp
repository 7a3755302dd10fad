#include "print/page_canvases.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <optional>

#include "print/print_job.h"

namespace wmark::print {
namespace {

struct Box {
  double llx, lly, urx, ury;
};

std::optional<Box> RectangleOf(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace

std::vector<PageCanvas> DocumentCanvases(const std::filesystem::path& pdf, int dpi) {
  std::vector<PageCanvas> canvases;
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile(pdf.c_str());
    int number = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
      ++number;
      const std::optional<Box> media = RectangleOf(page.getAttribute("/MediaBox", false));
      if (!media) throw FilterError("page " + std::to_string(number) + " has no MediaBox");
      Box box = *media;
      if (const std::optional<Box> crop = RectangleOf(page.getAttribute("/CropBox", false))) {
        box = {std::max(box.llx, crop->llx), std::max(box.lly, crop->lly), std::min(box.urx, crop->urx),
               std::min(box.ury, crop->ury)};
      }
      long long rotate = 0;
      if (QPDFObjectHandle turn = page.getAttribute("/Rotate", false); turn.isNumber()) {
        const double degrees = turn.getNumericValue();
        if (std::isfinite(degrees) && std::fabs(degrees) < 1e9) rotate = std::llround(degrees);
      }
      // As the stamp: a /Rotate between quarter turns is the one below it,
      // and the canvas is whole pixels, the last one partly past the box.
      const int turns = static_cast<int>(((rotate % 360 + 360) % 360) / 90);
      const double widthPx = std::ceil((box.urx - box.llx) * (dpi / 72.0));
      const double heightPx = std::ceil((box.ury - box.lly) * (dpi / 72.0));
      if (!(widthPx >= 1 && heightPx >= 1 && widthPx <= 32767 && heightPx <= 32767)) {
        throw FilterError("page " + std::to_string(number) + " has a visible box the stamp refuses");
      }
      const PageCanvas canvas{static_cast<int>(widthPx), static_cast<int>(heightPx), turns, number};
      const bool known = std::any_of(canvases.begin(), canvases.end(), [&](const PageCanvas& c) {
        return c.widthPx == canvas.widthPx && c.heightPx == canvas.heightPx && c.orientation == canvas.orientation;
      });
      if (!known) canvases.push_back(canvas);
    }
  } catch (const FilterError&) {
    throw;
  } catch (const std::exception& error) {
    throw FilterError("cannot read the laid-out document's pages: " + std::string(error.what()));
  }
  if (canvases.empty()) throw FilterError("the laid-out document has no pages");
  return canvases;
}

std::string CanvasText(const PageCanvas& canvas, int dpi) {
  const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
  return "page " + std::to_string(canvas.firstPage) + " (" + std::to_string(turned ? canvas.heightPx : canvas.widthPx) +
         " x " + std::to_string(turned ? canvas.widthPx : canvas.heightPx) + " px at " + std::to_string(dpi) + " dpi)";
}

}  // namespace wmark::print
