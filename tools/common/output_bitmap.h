// wmark's output bitmap (a 40-byte BITMAPINFOHEADER, then bottom-up 24-bit
// B, G, R rows padded to 4 bytes), read and checked: what every tool reads
// back from a wmark run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wmark::job_tool {

// 24-bit B, G, R pixels: row y (0 at the top) starts at top + y * stride.
// A bottom-up bitmap has a negative stride from its top row.
struct PixelView {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  const std::uint8_t* top = nullptr;
  [[nodiscard]] const std::uint8_t* Row(int y) const { return top + y * stride; }
};

struct DibFile {
  PixelView pixels;
  std::string_view header;  // the 40 header bytes as found
  std::string_view rows;    // the pixel rows as found, bottom row first
};

constexpr std::size_t kOutputBitmapHeaderBytes = 40;

// Reads `bytes` as an output bitmap; throws FileError naming `name` and what
// is wrong with it. The result points into `bytes`.
[[nodiscard]] DibFile ReadDib(std::string_view bytes, const std::string& name);

}  // namespace wmark::job_tool
