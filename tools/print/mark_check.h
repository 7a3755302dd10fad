// A queue's watermark on a page it must be drawn on (page_canvases.h): the
// watermark laid out and drawn on the page's canvas in this process, to
// tell whether its line lies on the page and whether it puts any ink there.
//
// Units: pixels of the canvas as the page is shown (after /Rotate), y down.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "print/page_canvases.h"
#include "record/job_json.h"

namespace wmark::print {

struct MarkOnCanvas {
  // The line of text, with its frame, lies wholly on the canvas (always
  // true of the tiled placement, whose copies are meant to run off it).
  bool onPage = false;
  bool inked = false;  // some pixel of the canvas is not white
};

// Throws FilterError for a description the record refuses.
[[nodiscard]] MarkOnCanvas CheckMark(const job_tool::Json& description, const PageCanvas& canvas, int dpi);

}  // namespace wmark::print
