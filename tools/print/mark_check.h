// A queue's watermark on the pages it must be drawn on: each distinct page
// canvas of the laid-out document, at the stamp's resolution, as wmark-job
// stamp gives it to the renderer, and the watermark laid out and drawn on
// it in this process, to tell whether its line lies on the page and whether
// it puts any ink there.
//
// Units: pixels of the canvas as the page is shown (after /Rotate), y down.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "record/job_json.h"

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
[[nodiscard]] std::vector<PageCanvas> DocumentCanvases(const std::filesystem::path& pdf, int dpi);

struct MarkOnCanvas {
  // The line of text, with its frame, lies wholly on the canvas (always
  // true of the tiled placement, whose copies are meant to run off it).
  bool onPage = false;
  bool inked = false;  // some pixel of the canvas is not white
};

// Throws FilterError for a description the record refuses.
[[nodiscard]] MarkOnCanvas CheckMark(const job_tool::Json& description, const PageCanvas& canvas, int dpi);

// "page 3 (827 x 1170 px at 100 dpi)", for messages.
[[nodiscard]] std::string CanvasText(const PageCanvas& canvas, int dpi);

}  // namespace wmark::print
