// wmark-job render: a job drawn by wmark, as a PNG, a BMP or its output bitmap.
#include "wmark-job/commands.h"

#include "common/render_job.h"
#include "common/tool_files.h"
#include "pictures/dib_file.h"
#include "pictures/output_names.h"

namespace wmark::job_tool {

void RunRender(const Options& o) {
  constexpr PictureFormat kWrites[] = {PictureFormat::kPng, PictureFormat::kBmp, PictureFormat::kDib};
  const PictureFormat picture = OutputPicture("render", o.output, kWrites, o.format, true);
  RequireBinaryDestination(o.output);
  const WatermarkJob job = LoadJob(o.input);
  const std::string bytes = RenderedBitmap(job, DisplayName(o.input));
  if (picture == PictureFormat::kDib) {
    WriteOutput(o.output, bytes);
    return;
  }
  const DibFile dib = ReadDib(bytes, DisplayName(o.input) + " rendered");
  WriteOutput(o.output, picture == PictureFormat::kPng ? PngFromPixels(dib.pixels) : BmpFromDib(dib));
}

}  // namespace wmark::job_tool
