// wmark-job png and bmp: wmark's output bitmap as a PNG or a .bmp.
#include "wmark-job/commands.h"

#include "common/tool_files.h"
#include "pictures/dib_file.h"
#include "pictures/output_names.h"

namespace wmark::job_tool {

void RunConvert(const Options& o, bool png) {
  const PictureFormat written[] = {png ? PictureFormat::kPng : PictureFormat::kBmp};
  (void)OutputPicture(png ? "png" : "bmp", o.output, written);
  RequireBinaryDestination(o.output);
  const std::string bytes = ReadInput(o.input);
  const DibFile dib = ReadDib(bytes, DisplayName(o.input));
  WriteOutput(o.output, png ? PngFromPixels(dib.pixels) : BmpFromDib(dib));
}

}  // namespace wmark::job_tool
