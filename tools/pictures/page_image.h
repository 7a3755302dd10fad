// Page images for stamp: a PNG read as its samples (8- or 16-bit, grey or
// RGB, with or without alpha), the watermark multiplied into it, and the
// result written as a PNG again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/dib_file.h"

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

// Pages above this many million pixels are refused before they are decoded
// (A3 at 1200 dpi is 174); a command's --max-megapixels raises it. A page
// image declares its size in a few bytes, and decoding it costs memory and
// time in proportion to that size, not to the file's.
inline constexpr double kDefaultMaxMegapixels = 180;

// Throws FileError naming `name`, its size and the limit when width x height
// is above `maxMegapixels` million pixels. For every kind of page.
void RequirePixelLimit(std::int64_t width, std::int64_t height, double maxMegapixels, const std::string& name);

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

// The page as 8-bit B, G, R rows, top-down and unpadded, with any alpha laid
// over white as a viewer shows it: for thumbnails.
[[nodiscard]] std::vector<std::uint8_t> BgrOnWhite(const PageImage& page);

}  // namespace wmark::job_tool
