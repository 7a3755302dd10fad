// wmark-job's pictures and its answers to the wrong input: render against
// the make + wmark + png road, stamp against a multiply computed here, the
// schema against the examples, the wrong kind of file, the command line.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "pictures/dib_file.h"
#include "record/job_json.h"
#include "pictures/page_image.h"

namespace {

using wmark::job_tool::Json;
using wmark::test::Listing;
using wmark::test::ReadText;
using wmark::test::RunTool;
using wmark::test::ToolRun;
using wmark::test::WriteText;
namespace fs = std::filesystem;

// ------------------------------------------------------------ PNG, by hand
// The samples of a PNG as it stores them (16-bit big-endian), through
// libpng's own calls and not the tool's.
struct Png {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colorType = 0;
  int bitDepth = 0;
  std::vector<std::uint8_t> samples;  // rows top-down, unpadded
  png_uint_32 pixelsPerMetre = 0;     // a pHYs chunk when not 0
};

void AppendBytes(png_structp png, png_bytep data, png_size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), count);
}
void NoFlush(png_structp) {}

std::string EncodePng(const Png& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.pixelsPerMetre != 0) {
    png_set_pHYs(png, info, image.pixelsPerMetre, image.pixelsPerMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  const std::size_t rowBytes = image.samples.size() / image.height;
  for (png_uint_32 y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.samples.data() + y * rowBytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Reading {
  const std::string* bytes;
  std::size_t at = 0;
};
void ReadFromString(png_structp png, png_bytep out, png_size_t count) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (reading->at + count > reading->bytes->size()) png_error(png, "short");
  std::memcpy(out, reading->bytes->data() + reading->at, count);
  reading->at += count;
}

Png DecodePng(const std::string& bytes) {
  Png image;
  Reading reading{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "not a PNG libpng reads";
    return Png{};
  }
  png_set_read_fn(png, &reading, ReadFromString);
  png_read_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.colorType = png_get_color_type(png, info);
  image.bitDepth = png_get_bit_depth(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  image.samples.resize(rowBytes * image.height);
  for (png_uint_32 y = 0; y < image.height; ++y) png_read_row(png, image.samples.data() + y * rowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

unsigned Sample(const Png& image, int channels, png_uint_32 x, png_uint_32 y, int channel) {
  const std::size_t bytes = image.bitDepth == 16 ? 2 : 1;
  const std::size_t at = ((y * image.width + x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)) * bytes;
  return bytes == 2 ? (unsigned{image.samples[at]} << 8) | image.samples[at + 1] : image.samples[at];
}

// -------------------------------------------------------------------- render
TEST(WmarkJobRender, DrawsWhatMakeWmarkAndPngGive) {
  const char* descriptions[] = {
      R"({"text": "Fq7 DRAFT", "frame": "box", "angle": 30, "resolution_dpi": 100, "color": "firebrick"})",
      // A width that is no multiple of 4, quarter-turned.
      R"({"text": "Q", "resolution_dpi": 50, "page_px": {"width": 301, "height": 203}, "orientation": 1})",
  };
  for (const char* description : descriptions) {
    const fs::path dir = wmark::test::FreshDir("render-road");
    WriteText(dir / "job.json", description);
    ASSERT_EQ(RunTool({"make", (dir / "job.json").string(), "-o", (dir / "job.bin").string()}).code, 0);
    ASSERT_EQ(wmark::test::RunWmark({(dir / "job.bin").string(), (dir / "road.dib").string()}), 0);
    ASSERT_EQ(RunTool({"png", (dir / "road.dib").string(), "-o", (dir / "road.png").string()}).code, 0);
    ASSERT_EQ(RunTool({"bmp", (dir / "road.dib").string(), "-o", (dir / "road.bmp").string()}).code, 0);
    for (const char* picture : {"road.dib", "road.png", "road.bmp"}) {
      const fs::path rendered = dir / (std::string("rendered") + fs::path(picture).extension().string());
      const ToolRun run = RunTool({"render", (dir / "job.json").string(), "-o", rendered.string()});
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(ReadText(rendered) == ReadText(dir / picture)) << description << ": " << picture;
    }
    // A record renders as its description does; standard output is a PNG.
    const ToolRun piped = RunTool({"render", "-", "-o", "-"}, ReadText(dir / "job.bin"));
    EXPECT_TRUE(piped.out == ReadText(dir / "road.png")) << piped.err;
  }
}

// --------------------------------------------------------------------- stamp
int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// A page of 24 x 16 px whose every sample differs from its neighbours.
Png TestPage(int colorType, int bitDepth) {
  Png page;
  page.width = 24;
  page.height = 16;
  page.colorType = colorType;
  page.bitDepth = bitDepth;
  const int channels = ChannelsOf(colorType);
  const std::size_t bytes = bitDepth == 16 ? 2 : 1;
  for (png_uint_32 y = 0; y < page.height; ++y) {
    for (png_uint_32 x = 0; x < page.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned value8 = (x * 37 + y * 23 + static_cast<unsigned>(c) * 71 + 40) % 256;
        const unsigned value = bytes == 2 ? value8 * 257 + x * 3 : value8;
        if (bytes == 2) page.samples.push_back(static_cast<std::uint8_t>(value >> 8));
        page.samples.push_back(static_cast<std::uint8_t>(value & 0xFF));
      }
    }
  }
  return page;
}

TEST(WmarkJobStamp, MultipliesTheWatermarkIntoEveryKindOfPage) {
  // Text across the whole page in a colour with three different channels.
  const std::string description =
      R"({"text": "MW", "font_size_pt": 14, "resolution_dpi": 72, "angle": 0, "color": "#C06020"})";
  const fs::path dir = wmark::test::FreshDir("stamp");
  WriteText(dir / "job.json", description);
  // The watermark alone, on a canvas of the page's size.
  Json sized = Json::parse(description);
  sized["page_px"] = {{"width", 24}, {"height", 16}};
  WriteText(dir / "sized.json", sized.dump());
  ASSERT_EQ(RunTool({"render", (dir / "sized.json").string(), "-o", (dir / "mark.dib").string()}).code, 0);
  const std::string markBytes = ReadText(dir / "mark.dib");
  const auto mark = wmark::job_tool::ReadDib(markBytes, "mark.dib").pixels;
  int marked = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) marked += mark.Row(y)[3 * x] != 255;
  }
  ASSERT_GT(marked, 20) << "the watermark should cover part of the page";

  struct Case {
    int colorType;
    int bitDepth;
    double opacity;
  };
  const Case cases[] = {
      {PNG_COLOR_TYPE_RGB, 8, 1.0},        {PNG_COLOR_TYPE_RGB, 8, 0.5},       {PNG_COLOR_TYPE_GRAY, 8, 1.0},
      {PNG_COLOR_TYPE_RGB_ALPHA, 16, 0.3}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 1.0}, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0.0},
  };
  for (const Case& c : cases) {
    const Png page = TestPage(c.colorType, c.bitDepth);
    WriteText(dir / "page.png", EncodePng(page));
    const std::string opacity = std::to_string(c.opacity);
    const ToolRun run = RunTool({"stamp", (dir / "page.png").string(), (dir / "job.json").string(), "-o",
                                 (dir / "out.png").string(), "--opacity", opacity});
    ASSERT_EQ(run.code, 0) << run.err;
    const Png out = DecodePng(ReadText(dir / "out.png"));
    const int inChannels = ChannelsOf(c.colorType);
    const bool alpha = inChannels == 2 || inChannels == 4;
    const std::string what = "type " + std::to_string(c.colorType) + ", " + std::to_string(c.bitDepth) + " bits, opacity " + opacity;
    ASSERT_EQ(out.width, 24u) << what;
    ASSERT_EQ(out.height, 16u) << what;
    EXPECT_EQ(out.bitDepth, c.bitDepth) << what;
    EXPECT_EQ(out.colorType, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB) << what;
    int wrong = 0;
    for (png_uint_32 y = 0; y < 16; ++y) {
      for (png_uint_32 x = 0; x < 24; ++x) {
        const std::uint8_t* bgr = mark.Row(static_cast<int>(y)) + 3 * x;
        for (int channel = 0; channel < 3; ++channel) {
          const unsigned p = Sample(page, inChannels, x, y, inChannels >= 3 ? channel : 0);
          const unsigned w = bgr[2 - channel];
          const unsigned expected =
              c.opacity == 1.0 ? (p * w + 127) / 255
                               : static_cast<unsigned>(std::lround(p * (1.0 - c.opacity * (1.0 - w / 255.0))));
          wrong += Sample(out, alpha ? 4 : 3, x, y, channel) != expected;
        }
        if (alpha) wrong += Sample(out, 4, x, y, 3) != Sample(page, inChannels, x, y, inChannels - 1);
      }
    }
    EXPECT_EQ(wrong, 0) << what;
  }
}

TEST(WmarkJobStamp, RefusesACanvasOtherThanThePageAndAPageTooLarge) {
  const fs::path dir = wmark::test::FreshDir("stamp-refused");
  WriteText(dir / "page.png", EncodePng(TestPage(PNG_COLOR_TYPE_RGB, 8)));
  WriteText(dir / "job.json", R"({"canvas_px": {"width": 30, "height": 16}})");
  const std::string out = (dir / "out.png").string();
  const ToolRun sized = RunTool({"stamp", (dir / "page.png").string(), (dir / "job.json").string(), "-o", out});
  EXPECT_EQ(sized.code, 2);
  EXPECT_NE(sized.err.find("the canvas is 30 x 16 px, and " + (dir / "page.png").string() + " is 24 x 16 px"),
            std::string::npos)
      << sized.err;

  // A header and the start of the image data: the size is refused before
  // the rest is looked for.
  auto header = [](png_uint_32 width, png_uint_32 height) {
    Png huge;
    huge.width = width;
    huge.height = height;
    huge.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    huge.bitDepth = 16;
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
      png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
      png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
    }
    png_destroy_write_struct(&png, &info);
    // The start of an image data chunk (a zlib header), as in any PNG.
    const std::string chunk = std::string("IDAT") + "\x78\x9c";
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : chunk) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    bytes += std::string("\0\0\0\x02", 4) + chunk;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((crc >> shift) & 0xFF));
    return bytes;
  };
  WriteText(dir / "wide.png", header(40000, 10));
  const ToolRun wide = RunTool({"stamp", (dir / "wide.png").string(), "-", "-o", out}, "{}");
  EXPECT_EQ(wide.code, 1);
  EXPECT_NE(wide.err.find("wide.png is 40000 x 10 px; the watermark's canvas is 32767 px a side at most"),
            std::string::npos)
      << wide.err;
#if !defined(__SANITIZE_ADDRESS__)
  // 20000 x 20000 at 16-bit RGBA is 3.2 GB of samples; the process may have 1 GB.
  WriteText(dir / "huge.png", header(20000, 20000));
  const ToolRun huge = wmark::test::RunProgram(
      {"/bin/sh", "-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"", WMARK_JOB_BINARY, "stamp",
       (dir / "huge.png").string(), "-", "-o", out, "--max-megapixels", "400"},
      "{}");
  EXPECT_EQ(huge.code, 1);
  EXPECT_NE(huge.err.find("huge.png is 20000 x 20000 px at 16 bits: stamping it takes about"), std::string::npos)
      << huge.err;
#endif
  // Past the pixel limit, refused whatever memory there is, and by sheet too.
  WriteText(dir / "large.png", header(15000, 12100));
  const std::string limit =
      "large.png is 15000 x 12100 px, 181.5 megapixels; pages above 180 megapixels are refused before they are "
      "decoded (--max-megapixels N raises the limit)\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"stamp", (dir / "large.png").string(), "-", "-o", out},
                                               std::vector<std::string>{"sheet", (dir / "large.png").string(), "-o", out}}) {
    const ToolRun large = RunTool(args, "{}");
    EXPECT_EQ(large.code, 1) << args[0];
    EXPECT_TRUE(large.err.ends_with(limit)) << large.err;
  }
  // Just past the limit: the size is shown as more than the limit, and a
  // limit below a tenth as given.
  WriteText(dir / "edge.png", header(13417, 13417));
  const ToolRun edge = RunTool({"stamp", (dir / "edge.png").string(), "-", "-o", out}, "{}");
  EXPECT_TRUE(edge.err.ends_with("edge.png is 13417 x 13417 px, 180.02 megapixels; pages above 180 megapixels are "
                                 "refused before they are decoded (--max-megapixels N raises the limit)\n"))
      << edge.err;
  const ToolRun small = RunTool({"stamp", (dir / "wide.png").string(), "-", "-o", out, "--max-megapixels", "0.04"}, "{}");
  EXPECT_NE(small.err.find("wide.png is 40000 x 10 px, 0.4 megapixels; pages above 0.04 megapixels are refused"),
            std::string::npos)
      << small.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST(WmarkJobStamp, DrawsAtThePagesResolutionFromPhysOrDpi) {
  // The description is made for 72 dpi; a page that says it is 300 dpi gets
  // the text at its size in points there, and --dpi overrides both.
  const fs::path dir = wmark::test::FreshDir("stamp-dpi");
  WriteText(dir / "job.json", R"({"text": "Fq7", "angle": 0, "font_size_pt": 12, "resolution_dpi": 72})");
  struct Case {
    int pageDpi;  // 0: no pHYs
    int dpiOption;  // 0: no --dpi
    int drawnAt;
  };
  const Case cases[] = {{0, 0, 72}, {300, 0, 300}, {300, 150, 150}, {0, 150, 150}};
  for (const Case& c : cases) {
    Png page;
    page.width = 200;
    page.height = 120;
    page.colorType = PNG_COLOR_TYPE_RGB;
    page.bitDepth = 8;
    page.samples.assign(200 * 120 * 3, 255);
    page.pixelsPerMetre = static_cast<png_uint_32>(std::lround(c.pageDpi / 0.0254));
    WriteText(dir / "page.png", EncodePng(page));
    std::vector<std::string> args = {"stamp", (dir / "page.png").string(), (dir / "job.json").string(), "-o",
                                     (dir / "out.png").string()};
    if (c.dpiOption != 0) args.insert(args.end(), {"--dpi", std::to_string(c.dpiOption)});
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string expected = R"({"text": "Fq7", "angle": 0, "font_size_pt": 12, "page_px": {"width": 200, "height": 120}, "resolution_dpi": )" +
                                 std::to_string(c.drawnAt) + "}";
    const ToolRun render = RunTool({"render", "-", "-o", (dir / "expected.png").string()}, expected);
    ASSERT_EQ(render.code, 0) << render.err;
    EXPECT_TRUE(DecodePng(ReadText(dir / "out.png")).samples == DecodePng(ReadText(dir / "expected.png")).samples)
        << "pHYs " << c.pageDpi << " dpi, --dpi " << c.dpiOption;
  }
  fs::remove_all(dir);
}

// --------------------------------------------------------------------- sheet
// A job, its output bitmap and its PNG give the same thumbnail: the captions
// are the same stem, so the sheets are the same bytes.
TEST(WmarkJobSheet, TakesOutputBitmapsPngsRecordsAndDescriptions) {
  const fs::path dir = wmark::test::FreshDir("sheet");
  WriteText(dir / "road.json", R"({"text": "Fq7", "resolution_dpi": 30, "color": "#C01020"})");
  auto path = [&](const char* name) { return (dir / name).string(); };
  ASSERT_EQ(RunTool({"render", path("road.json"), "-o", path("road.dib")}).code, 0);
  ASSERT_EQ(RunTool({"render", path("road.json"), "-o", path("road.png")}).code, 0);
  ASSERT_EQ(RunTool({"make", path("road.json"), "-o", path("road.job")}).code, 0);
  auto sheet = [&](const std::string& input) {
    const ToolRun run = RunTool({"sheet", input, input, "--cell", "64", "-o", "-"});
    EXPECT_EQ(run.code, 0) << input << ": " << run.err;
    return run.out;
  };
  const std::string fromBitmap = sheet(path("road.dib"));
  ASSERT_FALSE(fromBitmap.empty());
  for (const char* name : {"road.png", "road.job", "road.json"}) EXPECT_TRUE(sheet(path(name)) == fromBitmap) << name;
  // Standard input is read once, whatever it holds.
  auto piped = [&](const char* name) {
    const ToolRun run = RunTool({"sheet", "-", "--cell", "64", "-o", "-"}, ReadText(dir / name));
    EXPECT_EQ(run.code, 0) << name << ": " << run.err;
    return run.out;
  };
  const std::string pipedBitmap = piped("road.dib");
  ASSERT_FALSE(pipedBitmap.empty());
  for (const char* name : {"road.png", "road.job", "road.json"}) EXPECT_TRUE(piped(name) == pipedBitmap) << name;
}

TEST(WmarkJobSheet, LaysAPagesAlphaOverWhite) {
  Png page;
  page.width = 2;
  page.height = 1;
  page.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  page.bitDepth = 16;
  // Red at half opacity, then blue, green and red as 16-bit samples at full.
  page.samples = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xFF, 0xFF};
  const std::string bytes = EncodePng(page);
  const std::vector<std::uint8_t> bgr = wmark::job_tool::BgrOnWhite(wmark::job_tool::ReadPage(bytes, "page"));
  EXPECT_EQ(bgr, (std::vector<std::uint8_t>{127, 127, 255, 0x50, 0x30, 0x10}));
}

// --------------------------------------------------------- the wrong input
// A description that starts with a byte-order mark is one to every command.
TEST(WmarkJobCommand, EveryCommandReadsADescriptionAfterAByteOrderMark) {
  const fs::path dir = wmark::test::FreshDir("mark");
  WriteText(dir / "job.json", "\xEF\xBB\xBF{\"text\": \"Fq7\", \"resolution_dpi\": 30}");
  WriteText(dir / "page.png", EncodePng(TestPage(PNG_COLOR_TYPE_RGB, 8)));
  const std::string job = (dir / "job.json").string();
  const std::string out = (dir / "out.png").string();
  const std::vector<std::string> commands[] = {
      {"make", job, "-o", (dir / "job.bin").string()}, {"show", job}, {"render", job, "-o", out},
      {"explain", job}, {"sheet", job, "-o", out}, {"stamp", (dir / "page.png").string(), job, "-o", out},
  };
  for (const std::vector<std::string>& args : commands) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0) << args[0] << ": " << run.err;
  }
}

TEST(WmarkJobCommand, NamesTheKindOfFileItWasGivenInstead) {
  const fs::path dir = wmark::test::FreshDir("wrong-kind");
  WriteText(dir / "job.json", R"({"resolution_dpi": 30})");
  ASSERT_EQ(RunTool({"make", (dir / "job.json").string(), "-o", (dir / "job.bin").string()}).code, 0);
  ASSERT_EQ(RunTool({"render", (dir / "job.json").string(), "-o", (dir / "out.dib").string()}).code, 0);
  ASSERT_EQ(RunTool({"render", (dir / "job.json").string(), "-o", (dir / "out.png").string()}).code, 0);
  WriteText(dir / "doc.pdf", "%PDF-1.4\n%%EOF\n");
  auto path = [&](const char* name) { return (dir / name).string(); };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"make", path("doc.pdf"), "-o", path("x.job")},
       "doc.pdf is a PDF, not a JSON description: wmark-job stamp " + path("doc.pdf") +
           " JOB -o OUT.pdf draws a job onto its pages\n"},
      {{"explain", path("doc.pdf")},
       "doc.pdf is a PDF, not a job record or a JSON description (wmark-job stamp " + path("doc.pdf") +
           " JOB -o OUT.pdf draws a job onto its pages)\n"},
      {{"png", path("doc.pdf"), "-o", path("x.png")}, "doc.pdf: is a PDF, not wmark's output\n"},
      {{"show", path("out.dib")}, "out.dib is an output bitmap (248 x 351 px), not a job record or a JSON description"},
      {{"explain", path("out.png")}, "out.png is a PNG, not a job record or a JSON description"},
      {{"png", path("job.json"), "-o", path("x.png")}, "job.json: is a JSON description, not wmark's output"},
      {{"bmp", path("job.bin"), "-o", path("x.bmp")}, "job.bin: is 3456 bytes, the size of a job record"},
      {{"png", path("out.png"), "-o", path("x.png")}, "out.png: is a PNG, not wmark's output"},
      {{"stamp", path("job.json"), path("out.png"), "-o", path("x.png")},
       "job.json is a JSON description, not a PNG page or a PDF (the page comes first"},
      {{"stamp", path("out.dib"), path("job.json"), "-o", path("x.png")},
       "out.dib is an output bitmap (248 x 351 px), not a PNG page or a PDF (wmark-job png turns it into one)"},
      {{"stamp", path("out.png"), path("out.png"), "-o", path("x.png")},
       "out.png is a PNG, not a job record or a JSON description"},
      {{"make", path("job.bin"), "-o", path("x.job")},
       "job.bin is a job record already: wmark-job show " + path("job.bin") + " prints it as JSON"},
      {{"make", path("out.png"), "-o", path("x.job")},
       "out.png is a PNG, not a JSON description: wmark-job stamp " + path("out.png") + " JOB -o OUT.png draws a job onto it"},
      {{"make", path("out.dib"), "-o", path("x.job")},
       "out.dib is an output bitmap (248 x 351 px), not a JSON description: it is what wmark draws from one; "
       "wmark-job png " + path("out.dib") + " -o OUT.png turns it into a PNG"},
      // A name stays on one line.
      {{"render", path("no\nsuch.json"), "-o", path("x.png")},
       "cannot read \"" + path("no") + "\\nsuch.json\": No such file or directory"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"doc.pdf", "job.bin", "job.json", "out.dib", "out.png"}));
}

TEST(WmarkJobCommand, UsageErrorsAreOneLineAndEveryHelpEndsWithTheExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"bogus"}, "wmark-job: unknown command \"bogus\"; the commands are make, show, render, stamp, png, bmp, "
                  "explain, sheet, schema, cups, serve\n"},
      {{"shwo", "x"}, "wmark-job: unknown command \"shwo\" (did you mean \"show\"?);"},
      {{"make", "x.json"}, "wmark-job: make needs --output (see wmark-job make --help)\n"},
      {{"png", "a", "b", "-o", "c"}, "wmark-job: b is one argument more than png takes (see wmark-job png --help)\n"},
      {{"png", "a", "-o", "c", "--frob"}, "wmark-job: --frob is not an option of png (see wmark-job png --help)\n"},
      {{"png", "a", "-o"}, "wmark-job: --output needs a value (see wmark-job png --help)\n"},
      {{"stamp", "-", "-", "-o", "x.png"}, "wmark-job: '-' (standard input) is given more than once"},
      // Numbers as typed, whatever is wrong with them.
      {{"stamp", "p.png", "j.json", "-o", "x.png", "--opacity", "2"}, "wmark-job: --opacity: \"2\" is not a number between 0 and 1\n"},
      {{"stamp", "p.png", "j.json", "-o", "x.png", "--opacity", "abc"}, "wmark-job: --opacity: \"abc\" is not a number between 0 and 1\n"},
      {{"stamp", "p.png", "j.json", "-o", "x.png", "--max-megapixels", "0"}, "wmark-job: --max-megapixels: \"0\" is not a number of megapixels above 0\n"},
      {{"sheet", "a.dib", "-o", "x.png", "--columns", "2x"}, "wmark-job: --columns: \"2x\" is not a whole number 1..10000\n"},
      {{"sheet", "a.dib", "-o", "x.png", "--cell", "8"}, "wmark-job: --cell: \"8\" is not a whole number of pixels 16..4096\n"},
      {{"serve", "--port", "65536"}, "wmark-job: --port: \"65536\" is not a whole number 0..65535\n"},
      // A name that says another format, for every command that writes a picture.
      {{"render", "j.json", "-o", "x.jpg"}, "wmark-job: -o x.jpg: the name says JPEG; render writes PNG (.png), BMP (.bmp) or wmark's output bitmap (.dib)\n"},
      {{"render", "j.json", "-o", "x.out"}, "wmark-job: -o x.out: the name's extension picks the picture; render writes PNG (.png), BMP (.bmp) or wmark's output bitmap (.dib) (or give --format)\n"},
      {{"render", "j.json", "-o", "x", "--format", "gif"}, "wmark-job: --format: \"gif\" is not a format render writes; give png, bmp or dib\n"},
      {{"stamp", "p.png", "j.json", "-o", "x.JPG"}, "wmark-job: -o x.JPG: the name says JPEG; stamp writes PNG (.png) or PDF (.pdf)\n"},
      {{"png", "a.dib", "-o", "x.bmp"}, "wmark-job: -o x.bmp: the name says BMP; png writes PNG (.png)\n"},
      {{"bmp", "a.dib", "-o", "x.png"}, "wmark-job: -o x.png: the name says PNG; bmp writes BMP (.bmp)\n"},
      {{"sheet", "a.dib", "-o", "x.tiff"}, "wmark-job: -o x.tiff: the name says TIFF; sheet writes PNG (.png)\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.code, 2) << c.args[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  for (const char* command : {"", "make", "show", "render", "stamp", "png", "bmp", "explain", "sheet", "schema", "serve"}) {
    const ToolRun help = RunTool(*command ? std::vector<std::string>{command, "--help"} : std::vector<std::string>{"--help"});
    EXPECT_EQ(help.code, 0) << command;
    EXPECT_NE(help.out.find("Exit codes: 0 done; 1 an input file"), std::string::npos) << command << ":\n" << help.out;
  }
}

TEST(WmarkJobCommand, ExplainWritesTheBitmapToStandardOutputForADashDib) {
  const std::string description = R"({"text": "Fq7", "resolution_dpi": 40})";
  const ToolRun run = RunTool({"explain", "-", "--dib", "-"}, description);
  ASSERT_EQ(run.code, 0) << run.err;
  const ToolRun rendered = RunTool({"render", "-", "--format", "dib", "-o", "-"}, description);
  ASSERT_EQ(rendered.code, 0) << rendered.err;
  EXPECT_TRUE(run.out == rendered.out);
  EXPECT_NE(run.err.find("textOrigin"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists("-"));
}

// --------------------------------------------------------------- the schema
// A checker of the part of JSON Schema that the description's schema uses;
// a keyword outside it fails the test, so that the schema stays checkable.
bool Satisfies(const Json& value, const Json& schema, std::string* why) {
  for (const auto& [keyword, rule] : schema.items()) {
    bool ok = true;
    if (keyword == "$schema" || keyword == "title" || keyword == "description" || keyword == "default") continue;
    if (keyword == "type") {
      const std::string type = rule.get<std::string>();
      ok = type == "object"    ? value.is_object()
           : type == "array"   ? value.is_array()
           : type == "string"  ? value.is_string()
           : type == "boolean" ? value.is_boolean()
           : type == "integer" ? value.is_number_integer() ||
                                     (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>())
                               : false;
    } else if (keyword == "enum") {
      ok = std::find(rule.begin(), rule.end(), value) != rule.end();
    } else if (keyword == "const") {
      ok = value == rule;
    } else if (keyword == "minimum" || keyword == "maximum") {
      if (!value.is_number()) continue;
      const double number = value.get<double>();
      ok = keyword == "minimum" ? number >= rule.get<double>() : number <= rule.get<double>();
    } else if (keyword == "maxLength") {
      if (!value.is_string()) continue;
      const auto& text = value.get_ref<const std::string&>();
      const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
      ok = characters <= rule.get<std::ptrdiff_t>();
    } else if (keyword == "pattern") {
      // The one pattern the schema has, "#RRGGBB", matched by hand.
      EXPECT_EQ(rule, "^#[0-9A-Fa-f]{6}$") << "the checker knows one pattern";
      if (!value.is_string()) continue;
      const auto& text = value.get_ref<const std::string&>();
      ok = text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    } else if (keyword == "maxItems") {
      if (!value.is_array()) continue;
      ok = value.size() <= rule.get<std::size_t>();
    } else if (keyword == "items") {
      if (!value.is_array()) continue;
      for (const Json& item : value) ok = ok && Satisfies(item, rule, why);
    } else if (keyword == "properties") {
      if (!value.is_object()) continue;
      for (const auto& [name, member] : value.items()) {
        if (rule.contains(name)) ok = ok && Satisfies(member, rule[name], why);
      }
    } else if (keyword == "additionalProperties") {
      EXPECT_EQ(rule, false) << "only additionalProperties: false is checked";
      if (!value.is_object()) continue;
      for (const auto& [name, member] : value.items()) {
        if (!schema.contains("properties") || !schema["properties"].contains(name)) ok = false;
      }
    } else if (keyword == "required") {
      if (!value.is_object()) continue;
      for (const Json& name : rule) ok = ok && value.contains(name.get<std::string>());
    } else if (keyword == "anyOf") {
      ok = std::any_of(rule.begin(), rule.end(), [&](const Json& option) { return Satisfies(value, option, why); });
    } else {
      ADD_FAILURE() << "the checker does not know the keyword " << keyword;
      return false;
    }
    if (!ok) {
      if (why->empty()) *why = keyword + " " + rule.dump() + " fails for " + value.dump();
      return false;
    }
  }
  return true;
}

TEST(WmarkJobSchema, AcceptsEveryExampleAndRejectsWhatMakeRefuses) {
  const ToolRun run = RunTool({"schema"});
  ASSERT_EQ(run.code, 0) << run.err;
  const Json schema = Json::parse(run.out);
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  int examples = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(WMARK_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".json") continue;
    ++examples;
    std::string why;
    EXPECT_TRUE(Satisfies(Json::parse(ReadText(entry.path())), schema, &why)) << entry.path() << ": " << why;
  }
  EXPECT_GT(examples, 0);

  const char* accepted[] = {
      R"({"color": "navy", "weight": "black", "charset": "OEM", "italic": 3, "text": [68, 55296]})",
      R"({"scaling": {"percent": 150, "mode": 3}, "raw": {"rowStep": {"x": -1}}, "angle": 45.0})",
      R"({"placement": "centre"})",
  };
  const char* rejected[] = {
      R"({"colour": "#FF0000"})",       R"({"frame": "boxed"})",          R"({"angle": 99999})",
      R"({"angle": 4.5})",              R"({"color": "#12345"})",         R"({"weight": "Bold"})",
      R"({"offset_pt": {"z": 1}})",     R"({"scaling": {"mode": 2}})",    R"({"text": 5})",
      R"({"raw": {"extentPair2": {}}})",
  };
  for (const char* text : accepted) {
    std::string why;
    EXPECT_TRUE(Satisfies(Json::parse(text), schema, &why)) << text << ": " << why;
    EXPECT_NO_THROW((void)wmark::job_tool::JobFromDescriptionText(text)) << text;
  }
  for (const char* text : rejected) {
    std::string why;
    EXPECT_FALSE(Satisfies(Json::parse(text), schema, &why)) << text;
    EXPECT_THROW((void)wmark::job_tool::JobFromDescriptionText(text), wmark::job_tool::DescriptionError) << text;
  }
}

}  // namespace
