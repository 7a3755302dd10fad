#include "common/render_job.h"

#include "common/tool_files.h"
#include "common/wmark_program.h"
#include "job/watermark_job.h"

namespace wmark::job_tool {

std::string RenderedBitmap(const WatermarkJob& job, const std::string& name) {
  // A render that makes no canvas removes the file or leaves it empty.
  const std::unique_ptr<WmarkBitmap> bitmap = RunWmark(WmarkProgram(), job, name);
  std::string bytes = bitmap ? std::string(bitmap->bytes()) : std::string();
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
