// wmark's output bitmaps written again as a .bmp (a BITMAPFILEHEADER in
// front) or a PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/output_bitmap.h"

namespace wmark::job_tool {

[[nodiscard]] std::string BmpFromDib(const DibFile& dib);
[[nodiscard]] std::string PngFromPixels(const PixelView& pixels);

}  // namespace wmark::job_tool
