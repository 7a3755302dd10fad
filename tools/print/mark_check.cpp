#include "print/mark_check.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "common/render_job.h"
#include "common/tool_files.h"
#include "job/watermark_job.h"
#include "pictures/dib_file.h"
#include "platform/portable/public/posix_entry.h"
#include "print/print_job.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"

namespace wmark::print {

MarkOnCanvas CheckMark(const job_tool::Json& description, const PageCanvas& canvas, int dpi) {
  WatermarkJob job{};
  try {
    job = job_tool::JobFromJson(description).job;
  } catch (const job_tool::DescriptionError& error) {
    throw FilterError(error.lines().front());
  }
  // The record the stamp gives the renderer for this canvas.
  SetJobResolution(&job, dpi);
  SetJobPageWidth(&job, static_cast<std::int16_t>(canvas.widthPx));
  SetJobPageHeight(&job, static_cast<std::int16_t>(canvas.heightPx));
  SetJobCanvasWidth(&job, static_cast<std::int16_t>(canvas.widthPx));
  SetJobCanvasHeight(&job, static_cast<std::int16_t>(canvas.heightPx));
  SetJobOrientation(&job, static_cast<std::uint8_t>(canvas.orientation));

  // Drawn here, not by the wmark program: the layout's trace is filled in
  // only in the process that draws.
  LayoutTrace trace{};
  std::string bitmap;
  std::filesystem::path folder;
  try {
    const job_tool::TemporaryFile scratch("wmarkpdf-check");
    folder = scratch.path().parent_path();
    WatermarkJob copy = job;
    const std::u16string path = portable::Utf16FromPathBytes(scratch.path().string());
    {
      const ScopedLayoutTrace scope(&trace);
      RenderWatermark(&copy, reinterpret_cast<LPCWSTR>(path.c_str()));
    }
    std::error_code error;
    if (std::filesystem::file_size(scratch.path(), error) > 0 && !error) bitmap = job_tool::ReadInput(scratch.path().string());
  } catch (const job_tool::FileError& error) {
    throw FilterError(error.what());
  }
  if (bitmap.empty()) {
    // The renderer writes no bitmap when it cannot make the canvas, and
    // when the folder has no room for it; which of the two, the folder
    // tells.
    const job_tool::CanvasSize shown = job_tool::RenderedCanvas(job);
    const std::uintmax_t bytes =
        (static_cast<std::uintmax_t>(shown.width) * 3 + 3) / 4 * 4 * static_cast<std::uintmax_t>(shown.height) + 54;
    struct statvfs room {};
    if (!folder.empty() && ::statvfs(folder.c_str(), &room) == 0 &&
        static_cast<std::uintmax_t>(room.f_bavail) * room.f_frsize < bytes) {
      // The job's own folder is in the print system's temporary folder.
      const std::filesystem::path shownFolder =
          folder.filename().string().rfind("wmarkpdf-", 0) == 0 ? folder.parent_path() : folder;
      throw FilterError("the temporary folder " + shownFolder.string() + " is full: the check of the watermark on " +
                        CanvasText(canvas, dpi) + " needs " + std::to_string(bytes >> 20) + " MiB");
    }
    throw FilterError("the watermark on " + CanvasText(canvas, dpi) +
                      " could not be drawn to be checked: its canvas is too large for the memory the filter has");
  }
  const job_tool::DibFile dib = job_tool::ReadDib(bitmap, "the watermark's bitmap");
  const job_tool::CanvasSize shown = job_tool::RenderedCanvas(job);

  MarkOnCanvas mark;
  for (int y = 0; y < dib.pixels.height && !mark.inked; ++y) {
    const std::uint8_t* row = dib.pixels.Row(y);
    const std::uint8_t* end = row + static_cast<std::ptrdiff_t>(std::min(dib.pixels.width, shown.width)) * 3;
    mark.inked = std::any_of(row, end, [](std::uint8_t sample) { return sample != 0xFF; });
  }
  mark.onPage = true;
  if (JobPlacement(&job) != kPlacementTiled) {
    for (const POINT& corner : trace.frameQuad.corner) {
      if (corner.x < 0 || corner.y < 0 || corner.x > shown.width || corner.y > shown.height) mark.onPage = false;
    }
  }
  return mark;
}

}  // namespace wmark::print
