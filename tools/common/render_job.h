// A job drawn by the wmark program into its output bitmap: the one way the
// tools render (explain alone draws in its own process, to trace the
// layout).
#pragma once

#include <string>

#include "job/watermark_job.h"

namespace wmark::job_tool {

// The output file's bytes, as wmark writes them for `job` (a header alone
// for a canvas with a zero extent). Throws FileError naming `name` when the
// render writes no file.
[[nodiscard]] std::string RenderedBitmap(const WatermarkJob& job, const std::string& name);

// The canvas the output bitmap has, before its width is rounded up to a
// multiple of 4: the stored canvas, its extents swapped for a quarter-turned
// page.
struct CanvasSize {
  int width;
  int height;
};
[[nodiscard]] CanvasSize RenderedCanvas(const WatermarkJob& job);

}  // namespace wmark::job_tool
