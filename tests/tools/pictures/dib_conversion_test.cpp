// wmark's output bitmaps as .bmp and PNG: every pixel in place, and what
// is no output bitmap refused as what it is.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "pictures/dib_file.h"
#include "common/tool_files.h"

namespace {

using wmark::job_tool::FileError;
namespace fs = std::filesystem;
using wmark::test::RunTool;
using wmark::test::ToolRun;
using wmark::test::WriteText;

// A 5 x 3 output bitmap whose pixel (x, y), counted from the top, is
// B = 10x + y, G = 100 + y, R = 200 + x: rows of 15 bytes padded to 16.
std::string SmallDib() {
  std::string bytes(40 + 16 * 3, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(0, 40);
  put32(4, 5);
  put32(8, 3);
  bytes[12] = 1;
  bytes[14] = 24;
  put32(20, 48);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::size_t at = 40 + static_cast<std::size_t>(2 - y) * 16 + static_cast<std::size_t>(x) * 3;
      bytes[at] = static_cast<char>(10 * x + y);
      bytes[at + 1] = static_cast<char>(100 + y);
      bytes[at + 2] = static_cast<char>(200 + x);
    }
  }
  return bytes;
}

TEST(DibConversion, BmpAndPngKeepEveryPixelInPlace) {
  const std::string dib = SmallDib();
  const auto file = wmark::job_tool::ReadDib(dib, "small.dib");

  const std::string bmp = wmark::job_tool::BmpFromDib(file);
  ASSERT_EQ(bmp.size(), 14 + dib.size());
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(bmp[2]), bmp.size());  // bfSize, low byte
  EXPECT_EQ(static_cast<unsigned char>(bmp[10]), 54);         // bfOffBits
  EXPECT_EQ(bmp.substr(14), dib);

  const std::string encoded = wmark::job_tool::PngFromPixels(file.pixels);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 5u);
  ASSERT_EQ(image.height, 3u);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* p = &rgb[static_cast<std::size_t>(y * 5 + x) * 3];
      EXPECT_EQ(p[0], 200 + x) << x << "," << y;
      EXPECT_EQ(p[1], 100 + y) << x << "," << y;
      EXPECT_EQ(p[2], 10 * x + y) << x << "," << y;
    }
  }
}

TEST(DibConversion, RefusesWhatIsNotAnOutputBitmap) {
  struct Case {
    const char* name;
    std::size_t at;  // one byte changed, or the length cut (or zero-extended) to it when `cut`
    char value;
    bool cut;
    const char* message;
  };
  const Case cases[] = {
      {"truncated", 60, 0, true, "truncated: the header says 5 x 3 px, 48 bytes of rows, but 20 follow it"},
      {"longer", 92, 0, true, "4 bytes follow the 48 bytes of rows: not one whole output bitmap"},
      {"no header", 30, 0, true, "is 30 bytes, shorter than the 40-byte header of an output bitmap"},
      {"header not yet written", 0, 0, false, "header size is 0, not 40: not a BITMAPINFOHEADER bitmap"},
      {"32-bit", 14, 32, false, "32 bits per pixel; only 24-bit bitmaps are taken"},
      {"compressed", 16, 1, false, "compression 1; only uncompressed (BI_RGB, 0) bitmaps are taken"},
      {"top-down", 11, static_cast<char>(0xFF), false, "marks a top-down bitmap; only bottom-up ones are taken"},
      {"core header", 0, 12, false, "header size is 12, not 40: not a BITMAPINFOHEADER bitmap"},
      {"no pixels", 4, 0, false, "0 x 3 px: no pixels to convert"},
  };
  for (const Case& c : cases) {
    std::string dib = SmallDib();
    if (c.cut) {
      dib.resize(c.at);
    } else {
      dib[c.at] = c.value;
    }
    try {
      (void)wmark::job_tool::ReadDib(dib, "x.dib");
      ADD_FAILURE() << c.name;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
    }
  }

  const fs::path dir = wmark::test::FreshDir("refused-dib");
  WriteText(dir / "cut.dib", SmallDib().substr(0, 60));
  for (const char* command : {"png", "bmp"}) {
    const ToolRun run = RunTool({command, (dir / "cut.dib").string(), "-o", (dir / "cut.out").string()});
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("cut.dib: truncated"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "cut.out"));
  }
}

}  // namespace
