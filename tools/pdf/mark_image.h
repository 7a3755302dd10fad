// The image a watermark's bitmap becomes on a PDF page: the box of its
// pixels that are not white (white multiplies to nothing), with their exact
// colours, deflated, made on helper threads without touching the document.
#pragma once

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/output_bitmap.h"

namespace wmark::job_tool {

struct EncodedMark {
  int x = 0, y = 0;  // the top-left pixel on the canvas, y down
  int width = 0, height = 0;  // 0: the bitmap is white throughout
  // The exact colours, 3 bytes each (R, G, B) in the order the image's
  // bytes index them; empty where the image has more than 256 colours and
  // is stored as R, G, B samples instead.
  std::string palette;
  int bitsPerIndex = 8;    // with a palette: 1, 2, 4 or 8
  std::string compressed;  // a zlib stream of the image's samples
};

// Work shared out in bands among `threads` threads, this one included: the
// bitmap of A4 at 300 dpi is 26 MB to look through, 9 million pixels to
// index and 2 MB or more to deflate. A thread that cannot be had leaves its
// band to this one.
template <typename Work>
void InBands(int rows, int threads, Work&& work) {
  const int bands = std::clamp(rows / 64, 1, std::max(threads, 1));
  std::vector<std::thread> helpers;
  std::vector<int> left;
  for (int band = 1; band < bands; ++band) {
    try {
      helpers.emplace_back(work, band, rows * band / bands, rows * (band + 1) / bands);
    } catch (const std::system_error&) {
      left.push_back(band);
    }
  }
  work(0, 0, rows / bands);
  for (const int band : left) work(band, rows * band / bands, rows * (band + 1) / bands);
  for (std::thread& helper : helpers) helper.join();
}

// The image of `pixels` (a canvas of canvasWidth x canvasHeight as shown),
// on `threads` threads. A watermark of one colour on white has few distinct
// pixels (its edges' blends): with 256 or fewer they are stored as an index
// into those colours, at 1, 2, 4 or 8 bits a pixel as their number allows,
// the palette in the order of the colours' values; with more, as R, G, B
// samples. Either way the same pixels.
[[nodiscard]] EncodedMark EncodeMark(const PixelView& pixels, int canvasWidth, int canvasHeight, int threads);

}  // namespace wmark::job_tool
