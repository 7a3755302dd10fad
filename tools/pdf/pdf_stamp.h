// Watermarks on the pages of a PDF: each page's visible box at the stamp's
// resolution is the canvas, its /Rotate the record's orientation, and the
// bitmap wmark draws for it is laid over (or under) the page's content as an
// image multiplied into it. Pages of one geometry share one image. The
// content itself is copied as it was (but for what stamp over it must
// mend): nothing is decoded or drawn again. Several watermarks are drawn in
// one pass over the document, each page geometry's watermarks rendered at
// the same time beside the reading of the document.
//
// Units: PDF boxes in points (1/72 inch), y up from the box's lower left;
// pixels of the canvas y down from the top left of the page as shown (after
// /Rotate, which turns the page clockwise in quarter turns).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_ranges.h"
#include "job/watermark_job.h"

namespace wmark::job_tool {

struct PdfStampSettings {
  int dpi = 300;
  double opacity = 1.0;  // 0..1, the image's alpha (/ca)
  bool under = false;    // drawn before the content instead of after it
  PageSelection pages;   // the pages stamped; the others are copied as they are
};

// One watermark of several: its record (everything but the geometry), its
// opacity and its side of the content.
struct PdfLayer {
  WatermarkJob job;
  double opacity = 1.0;  // 0..1, the image's alpha (/ca)
  bool under = false;    // drawn before the content instead of after it
  PageSelection pages;   // the pages it is drawn on; the others are left as they are
};

// One geometry of pages: the visible box in pixels as the page stores it
// (before /Rotate), and the record's orientation (/Rotate in quarter turns:
// 1 and 3 turn the canvas).
struct PdfPageCanvas {
  int widthPx = 0;
  int heightPx = 0;
  int orientation = 0;
  friend bool operator==(const PdfPageCanvas& a, const PdfPageCanvas& b) {
    return a.widthPx == b.widthPx && a.heightPx == b.heightPx && a.orientation == b.orientation;
  }
};

// A distinct canvas of a document's pages, with the first page that has it.
struct PdfDocumentCanvas {
  PdfPageCanvas canvas;
  int firstPage = 1;
};

// The distinct canvases of `document`'s pages at `dpi`, measured as StampPdf
// measures them (the CropBox within the MediaBox, else the MediaBox, in
// whole pixels rounded up; /Rotate in quarter turns), in the order of their
// first pages. Throws FileError as StampPdf does for a document it refuses.
[[nodiscard]] std::vector<PdfDocumentCanvas> PdfCanvases(std::string_view document, const std::string& name, int dpi);

// Stamps `document` (the bytes of a PDF that `name` names) and writes the
// result to `output` ("-": standard output) only once it is whole. `job`
// gives everything but the geometry: each canvas gets a copy with its page,
// canvas and orientation filled in and the resolution `settings.dpi`, drawn
// by `wmark`. `requireCanvas` sees each distinct canvas, with the first page
// that has it, before it is drawn, and may refuse it by throwing (nothing
// is written then).
//
// Over the content, the printed annotations (those with an appearance, not
// hidden) become part of each page's content first, and a page whose
// content ends part-way through an operand is written again without it.
//
// Throws FileError (one line) for a document that qpdf cannot read, an
// encrypted one, one without pages, a page tree deeper than 1,000 levels,
// or a page without a usable box; over the content, also for a page whose
// content cannot be read or an annotation that cannot be drawn into its page
// (either would hide the watermark). Returns notes (a damaged file that qpdf
// repaired, a page's content written again).
[[nodiscard]] std::vector<std::string> StampPdf(
    std::string_view document, const std::string& name, const WatermarkJob& job, const PdfStampSettings& settings,
    const std::function<void(const PdfPageCanvas&, int pageNumber)>& requireCanvas, const std::string& output);

// The same for several watermarks at once, in one rewrite of the document:
// the layers are drawn in their order, those under the content before it
// and those over it after it (the last layer over the content is on top of
// everything). One wmark run per page geometry and layer, at `dpi`;
// `requireCanvas` sees each distinct canvas once, whatever the number of
// layers. At least one layer. `wmark` is the program that draws them
// (empty: WmarkProgram()).
[[nodiscard]] std::vector<std::string> StampPdf(
    std::string_view document, const std::string& name, const std::vector<PdfLayer>& layers, int dpi,
    const std::function<void(const PdfPageCanvas&, int pageNumber)>& requireCanvas, const std::string& output,
    const std::filesystem::path& wmark = {});

}  // namespace wmark::job_tool
