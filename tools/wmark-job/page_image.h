// Page images for stamp: a PNG read as its samples (8- or 16-bit, grey or
// RGB, with or without alpha), the watermark multiplied into it, and the
// result written as a PNG again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wmark-job/dib_file.h"

namespace wmark::job_tool {

// What a PNG holds once a palette is expanded to RGB, grey below 8 bits to 8
// bits and a transparent colour to an alpha channel.
struct PageFormat {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
  int bitDepth = 0;  // 8 or 16
  int dpi = 0;       // from the pHYs chunk, horizontally; 0 without one
  [[nodiscard]] bool HasAlpha() const { return channels == 2 || channels == 4; }
  [[nodiscard]] std::uint64_t SampleBytes() const {
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
           static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bitDepth / 8);
  }
};

// Rows top-down without padding; a 16-bit sample is big-endian, as a PNG
// stores it.
struct PageImage {
  PageFormat format;
  std::vector<std::uint8_t> samples;
};

// The format of `png` from its header alone; throws FileError naming `name`.
[[nodiscard]] PageFormat ReadPageFormat(std::string_view png, const std::string& name);
[[nodiscard]] PageImage ReadPage(std::string_view png, const std::string& name);

// The page under the watermark: each colour channel multiplied by
// 1 - opacity * (1 - watermark / 255), rounded to the nearest sample (so
// white leaves the page as it was and opacity 1 is a plain multiply). A grey
// page becomes RGB; the bit depth and the alpha channel are kept. The
// watermark covers at least the page.
[[nodiscard]] PageImage StampPage(const PageImage& page, const PixelView& watermark, double opacity);

[[nodiscard]] std::string PngFromPage(const PageImage& page);

}  // namespace wmark::job_tool
