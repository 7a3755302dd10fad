// The image a watermark's bitmap becomes on a PDF page, read back as a PDF
// reader reads it: inflated, unpacked at its bits a pixel and looked up in
// its palette, pixel for pixel against the bitmap, with the box of its ink.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/mark_image.h"

namespace {

using wmark::job_tool::EncodedMark;
using wmark::job_tool::EncodeMark;
using wmark::job_tool::PixelView;

// Colour k of a bitmap: all distinct, none white.
std::uint32_t Colour(int k) { return static_cast<std::uint32_t>((k & 0xFF) << 16 | ((k >> 8) * 50) << 8 | 10); }

struct Bitmap {
  int width, height;
  std::vector<std::uint8_t> bgr;  // top row first, no padding
  [[nodiscard]] PixelView View() const { return {width, height, width * 3, bgr.data()}; }
  [[nodiscard]] std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }
};

// `colours` colours in the box (x, y, w, h) of a white canvas, spread so
// that bands of rows meet different ones first.
Bitmap Painted(int width, int height, int x0, int y0, int w, int h, int colours) {
  Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 0xFF)};
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const std::uint32_t c = Colour(((y / 64) * 5 + x * 3 + y * (y % 3 + 1)) % colours);
      std::uint8_t* p = b.bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      p[0] = static_cast<std::uint8_t>(c), p[1] = static_cast<std::uint8_t>(c >> 8), p[2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  // Every colour at least once, in the box's first row and column order.
  for (int k = 0; k < colours && k < w * h; ++k) {
    const std::uint32_t c = Colour(k);
    std::uint8_t* p = b.bgr.data() + (static_cast<std::size_t>(y0 + k / w) * width + x0 + k % w) * 3;
    p[0] = static_cast<std::uint8_t>(c), p[1] = static_cast<std::uint8_t>(c >> 8), p[2] = static_cast<std::uint8_t>(c >> 16);
  }
  return b;
}

std::string Inflated(const std::string& compressed, std::size_t size) {
  std::string out(size + 1, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                       reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uLong>(compressed.size())),
            Z_OK);
  out.resize(length);
  return out;
}

TEST(PdfMarkImage, TheSamePixelsAtTheFewestBitsTheirColoursAllow) {
  struct Case {
    int colours;
    int width, height, x, y, w, h;
    int threads;
    int bits;  // 0: R, G, B samples
  };
  const Case cases[] = {
      {1, 40, 30, 7, 4, 5, 3, 1, 1},         // one colour
      {2, 40, 300, 3, 10, 13, 280, 4, 1},    // odd width: a row's last byte half used, bands
      {3, 40, 300, 0, 0, 40, 300, 4, 2},     // ink on every edge of the canvas
      {4, 33, 200, 1, 1, 31, 198, 3, 2},
      {5, 33, 200, 2, 5, 29, 150, 3, 4},
      {16, 50, 520, 10, 0, 17, 520, 8, 4},
      {17, 50, 520, 10, 3, 17, 500, 8, 8},
      {256, 70, 400, 5, 5, 63, 390, 6, 8},
      {257, 70, 400, 5, 5, 63, 390, 6, 0},   // one too many: R, G, B
      {300, 300, 400, 0, 200, 300, 1, 2, 0},  // one row, past 256 within it
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.colours) + " colours in " + std::to_string(c.w) + " x " +
                             std::to_string(c.h) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y);
    const Bitmap bitmap = Painted(c.width, c.height, c.x, c.y, c.w, c.h, c.colours);
    const EncodedMark mark = EncodeMark(bitmap.View(), c.width, c.height, c.threads);
    ASSERT_EQ(mark.x, c.x) << what;
    ASSERT_EQ(mark.y, c.y) << what;
    ASSERT_EQ(mark.width, c.w) << what;
    ASSERT_EQ(mark.height, c.h) << what;
    const int colours = std::min(c.colours, c.w * c.h);
    if (c.bits == 0) {
      EXPECT_TRUE(mark.palette.empty()) << what;
      const std::string samples = Inflated(mark.compressed, static_cast<std::size_t>(c.w) * c.h * 3);
      ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.w) * c.h * 3) << what;
      int wrong = 0;
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          const auto* p = reinterpret_cast<const std::uint8_t*>(samples.data()) + (y * c.w + x) * 3;
          wrong += (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) != bitmap.At(c.x + x, c.y + y);
        }
      }
      EXPECT_EQ(wrong, 0) << what;
      continue;
    }
    EXPECT_EQ(mark.bitsPerIndex, c.bits) << what;
    ASSERT_EQ(mark.palette.size(), static_cast<std::size_t>(colours) * 3) << what;
    std::vector<std::uint32_t> palette;
    for (std::size_t k = 0; k < mark.palette.size(); k += 3) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(mark.palette.data()) + k;
      palette.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
    EXPECT_TRUE(std::is_sorted(palette.begin(), palette.end())) << what;
    const std::size_t rowBytes = (static_cast<std::size_t>(c.w) * c.bits + 7) / 8;
    const std::string samples = Inflated(mark.compressed, rowBytes * c.h);
    ASSERT_EQ(samples.size(), rowBytes * c.h) << what;
    int wrong = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const auto byte = static_cast<std::uint8_t>(samples[y * rowBytes + x * c.bits / 8]);
        const int index = (byte >> (8 - c.bits - (x * c.bits) % 8)) & ((1 << c.bits) - 1);
        wrong += index >= colours || palette[static_cast<std::size_t>(index)] != bitmap.At(c.x + x, c.y + y);
      }
    }
    EXPECT_EQ(wrong, 0) << what;
  }
  // White throughout: no image.
  const Bitmap white = Painted(20, 10, 0, 0, 0, 0, 1);
  EXPECT_EQ(EncodeMark(white.View(), 20, 10, 2).width, 0);
}

}  // namespace
