#include "common/render_job.h"

#include <filesystem>

#include "platform/portable/public/posix_entry.h"
#include "render/render_watermark.h"
#include "common/tool_files.h"

namespace wmark::job_tool {

std::string RenderedBitmap(const WatermarkJob& job, const std::string& name) {
  TemporaryFile scratch("wmark-job-render");
  WatermarkJob copy = job;
  const std::u16string path = portable::Utf16FromPathBytes(scratch.path().string());
  RenderWatermark(&copy, reinterpret_cast<LPCWSTR>(path.c_str()));
  // A render that makes no canvas removes the file or leaves it empty.
  std::error_code error;
  const bool written = std::filesystem::exists(scratch.path(), error) && std::filesystem::file_size(scratch.path(), error) > 0;
  std::string bytes = written ? ReadInput(scratch.path().string()) : std::string();
  if (bytes.empty()) {
    const CanvasSize canvas = RenderedCanvas(job);
    throw FileError(name + ": the renderer made no output: a canvas of " + std::to_string(canvas.width) + " x " +
                    std::to_string(canvas.height) + " px could not be made (too large for memory, or negative)");
  }
  return bytes;
}

CanvasSize RenderedCanvas(const WatermarkJob& job) {
  // The render's own swap, on a copy.
  WatermarkJob turned = job;
  SwapQuarterTurnExtents(&turned);
  return {JobCanvasWidth(&turned), JobCanvasHeight(&turned)};
}

}  // namespace wmark::job_tool
