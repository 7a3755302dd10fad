// The render pass end to end: the output file's header, size and pixel
// layout, the quarter turn, the white canvas, the text where its origin and
// angle put it, and the output file's decided behaviour on existing files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "job/little_endian.h"
#include "platform/portable/public/font_inspection.h"
#include "platform/portable/public/posix_entry.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;
using wmark::test::Bitmap;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) { return LoadLE32(b.data() + at); }

void Render(WatermarkJob* job, const fs::path& out) {
  const std::u16string path = wmark::portable::Utf16FromPathBytes(out.string());
  RenderWatermark(job, reinterpret_cast<LPCWSTR>(path.c_str()));
}

// The bounding box of every non-white pixel.
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  [[nodiscard]] bool Empty() const { return right < 0; }
};
InkBox FindInk(const Bitmap& b) {
  InkBox box;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      if (b.IsWhite(x, y)) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Where the file keeps canvas pixel (x, y) of a canvas 1001 pixels wide (rows
// of 1004) and 1000 high: rows bottom-up, three bytes a pixel, no gaps.
std::size_t OffsetOfPixel(int x, int y) {
  return 40 + (static_cast<std::size_t>(1000 - 1 - y) * 1004 + static_cast<std::size_t>(x)) * 3;
}

TEST(RenderOutput, HeaderSizeAndPixelOffsetsOfAnOddWidthCanvas) {
  ASSERT_EQ(OffsetOfPixel(0, 0), 3009028u);  // the top-left pixel
  ASSERT_EQ(OffsetOfPixel(0, 999), 40u);     // the bottom-left pixel
  // A box pushed to the top left: the frame of an empty text at 150 px is
  // (10, 10) to (46, 196), drawn with a 5-pixel pen in 0x00306090.
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 1001, 1000);
  wmark::test::SetText(&job, u"");
  SetJobI16(&job, kJob_frameStyle, 2);
  SetJobI16(&job, kJob_placement, 0);
  const fs::path out = wmark::test::FreshDir("header") / "out.dib";
  Render(&job, out);
  const std::vector<std::uint8_t> file = wmark::test::ReadBytes(out);
  ASSERT_EQ(file.size(), 3012040u);
  const std::uint32_t expected[10] = {40, 1004, 1000, 1 | (24u << 16), 0, 3012000, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(Le32(file, 4 * i), expected[i]) << "header word " << i;
  struct Probe {
    int x, y;
    std::uint8_t b, g, r;
  };
  const Probe probes[] = {
      {10, 10, 0x30, 0x60, 0x90},     // the box's top-left corner: blue, green, red
      {46, 196, 0x30, 0x60, 0x90},    // its bottom-right corner
      {10, 989, 0xFF, 0xFF, 0xFF},    // the top-left corner's row-flipped twin
      {990, 10, 0xFF, 0xFF, 0xFF},    // its column-flipped twin
      {28, 100, 0xFF, 0xFF, 0xFF},    // inside the box
      {1003, 0, 0xFF, 0xFF, 0xFF},    // a column right of canvasWidth: white
  };
  for (const Probe& p : probes) {
    const std::size_t at = OffsetOfPixel(p.x, p.y);
    EXPECT_EQ(file[at + 0], p.b) << p.x << ", " << p.y;
    EXPECT_EQ(file[at + 1], p.g) << p.x << ", " << p.y;
    EXPECT_EQ(file[at + 2], p.r) << p.x << ", " << p.y;
  }
}

TEST(RenderOutput, FullyCoveredTextPixelIsTheTextColourAtTheFileOffsetRule) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 1001, 1000);
  wmark::test::SetPage(&job, 1001, 1000);
  wmark::test::SetText(&job, u"\u2588\u2588");  // full blocks: solid ink
  wmark::test::SetFaceName(&job, u"DejaVu Sans");
  SetJobI16(&job, kJob_placement, 1);  // top centre: the blocks lie near the top
  const fs::path out = wmark::test::FreshDir("offset") / "out.dib";
  Render(&job, out);
  const std::vector<std::uint8_t> file = wmark::test::ReadBytes(out);
  ASSERT_EQ(file.size(), 3012040u);
  // (500, 60) lies inside the blocks and holds the job's colour 0x00306090
  // as blue, green, red; its row-flipped twin (500, 939) and a pixel well
  // below the blocks lie on white.
  const std::size_t inside = OffsetOfPixel(500, 60);
  EXPECT_EQ(file[inside + 0], 0x30);
  EXPECT_EQ(file[inside + 1], 0x60);
  EXPECT_EQ(file[inside + 2], 0x90);
  for (const std::size_t white : {OffsetOfPixel(500, 939), OffsetOfPixel(500, 400)}) {
    EXPECT_EQ(file[white + 0], 0xFF);
    EXPECT_EQ(file[white + 1], 0xFF);
    EXPECT_EQ(file[white + 2], 0xFF);
  }
}

TEST(RenderOutput, InkLiesWhereTheTextOriginAndTheAngleSendIt) {
  // At 90 degrees the text runs up from its origin: its ink lies left of and
  // above textOrigin, within one cell height and one text width of it.
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 1200, 1600);
  wmark::test::SetPage(&job, 1200, 1600);
  SetJobI16(&job, kJob_angle, 90);
  wmark::test::SetText(&job, u"CONFIDENTIAL");
  LayoutTrace trace{};
  const Bitmap bitmap = [&] {
    const ScopedLayoutTrace scope(&trace);
    return wmark::test::RenderInProcess(&job);
  }();
  const InkBox ink = FindInk(bitmap);
  ASSERT_FALSE(ink.Empty());
  const int ox = JobTextOriginX(&job);
  const int oy = JobTextOriginY(&job);
  // Turned 90 degrees about the origin, the cell spans x from ox to
  // ox + cell height and y from oy - textWidth to oy.
  EXPECT_GE(ink.left, ox);
  EXPECT_LE(ink.right, ox + 150);
  EXPECT_LE(ink.bottom, oy);
  EXPECT_GE(ink.top, oy - trace.textWidth - 1);
  // And the ink is centred on the anchor along the text.
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, trace.anchor.y, 6.0);
}

TEST(RenderOutput, QuarterTurnSwapsTheOutputAndRestoresTheRecord) {
  for (int orientation : {0, 1, 2, 3, 255}) {
    WatermarkJob job = wmark::test::DefaultJob();
    job.bytes[kJob_orientation] = static_cast<BYTE>(orientation);
    wmark::test::SetCanvas(&job, 248, 352);
    wmark::test::SetPage(&job, 248, 352);
    SetJobU16(&job, kJob_fontSize, 8);
    const WatermarkJob stored = job;
    LayoutTrace trace{};
    const Bitmap bitmap = [&] {
      const ScopedLayoutTrace scope(&trace);
      return wmark::test::RenderInProcess(&job);
    }();
    const bool turned = orientation == 1 || orientation == 3;
    EXPECT_EQ(bitmap.width, turned ? 352 : 248) << orientation;
    EXPECT_EQ(bitmap.height, turned ? 248 : 352) << orientation;
    EXPECT_EQ(trace.anchor.x, turned ? 176 : 124) << orientation;
    EXPECT_TRUE(std::equal(job.bytes + kJob_extentPair1, job.bytes + kJob_extentPair6 + 4,
                           stored.bytes + kJob_extentPair1));
  }
}

TEST(RenderOutput, OpaqueBytesDoNotChangeTheOutput) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 300, 200);
  wmark::test::SetPage(&job, 300, 200);
  SetJobU16(&job, kJob_fontSize, 12);
  WatermarkJob noisy = job;
  const std::pair<std::size_t, std::size_t> opaque[] = {{0, 1468},    {1469, 1480}, {1484, 1504}, {1505, 1988},
                                                        {2012, 2020}, {2024, 2096}, {2502, 2572}, {2576, 2624},
                                                        {2628, 2760}, {2776, 3456}};
  for (auto [from, to] : opaque) {
    for (std::size_t i = from; i < to; ++i) noisy.bytes[i] = static_cast<BYTE>(i * 37 + 11);
  }
  EXPECT_EQ(wmark::test::RenderInProcess(&job).pixels, wmark::test::RenderInProcess(&noisy).pixels);
}

TEST(RenderOutput, ExistingLongerFileEndsAtTheLastPixelRow) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 1001, 1000);
  const fs::path out = wmark::test::FreshDir("longer") / "out.dib";
  const std::vector<std::uint8_t> old(5000000, 0x5A);
  wmark::test::WriteBytes(out, old.data(), old.size());
  Render(&job, out);
  EXPECT_EQ(fs::file_size(out), 3012040u);
}

TEST(RenderOutput, CanvasExtentsDecideBetweenHeaderAloneAndNoFile) {
  struct Case {
    int width;
    int height;
    bool fileExpected;
    std::uintmax_t size;
  };
  const Case cases[] = {{0, 1000, true, 40}, {1000, 0, true, 40}, {-8, 100, false, 0}, {100, -8, false, 0},
                        {-8, -8, false, 0}};
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, c.width, c.height);
    const fs::path out = wmark::test::FreshDir("extents") / "out.dib";
    Render(&job, out);
    EXPECT_EQ(fs::exists(out), c.fileExpected) << c.width << " x " << c.height;
    if (c.fileExpected) {
      EXPECT_EQ(fs::file_size(out), c.size);
    }
  }
}

TEST(RenderOutput, MissingDirectoryWritesNothingAndRestoresTheRecord) {
  WatermarkJob job = wmark::test::DefaultJob();
  job.bytes[kJob_orientation] = 1;
  const WatermarkJob stored = job;
  const fs::path out = wmark::test::FreshDir("missing") / "no-such-dir" / "out.dib";
  Render(&job, out);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(std::equal(job.bytes + kJob_extentPair1, job.bytes + kJob_extentPair6 + 4,
                         stored.bytes + kJob_extentPair1));
}

TEST(RenderOutput, PlacementsOutsideTheTableAreThePlacementAtTheAnchor) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 400, 300);
  wmark::test::SetPage(&job, 400, 300);
  SetJobU16(&job, kJob_fontSize, 12);
  SetJobI16(&job, kJob_frameStyle, 3);
  WatermarkJob atAnchor = job;
  const Bitmap expected = wmark::test::RenderInProcess(&atAnchor);
  ASSERT_FALSE(FindInk(expected).Empty());
  for (int placement : {-1, 8, 9, -32768}) {
    WatermarkJob other = job;
    SetJobI16(&other, kJob_placement, static_cast<std::int16_t>(placement));
    EXPECT_EQ(wmark::test::RenderInProcess(&other).pixels, expected.pixels) << "placement " << placement;
  }
}

// The font the text is measured and drawn in is the job's: its height in
// pixels, weight, slant and character set, and its face where installed.
TEST(RenderOutput, TheTextIsInTheFontTheJobAsksFor) {
  struct Case {
    const char16_t* face;
    int fontSize, resolution, weight, italic, charSet;
    const char* family;  // as realised
    int height, realWeight;
    bool realItalic;
  };
  const Case cases[] = {
      {u"DejaVu Sans", 36, 300, 400, 0, 0, "DejaVu Sans", 150, 400, false},
      {u"DejaVu Sans", 36, 300, 700, 1, 0, "DejaVu Sans", 150, 700, true},
      {u"Liberation Sans", 12, 300, 400, 0, 0, "Liberation Sans", 51, 400, false},  // lfHeight 50
      {u"Liberation Sans", 36, 300, 400, 0, 128, "Droid Sans Fallback", 151, 400, false},
  };
  struct Seen {
    TEXTMETRICW metrics{};
    wmark::portable::SelectedFontInfo info;
  };
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, 64, 64);
    wmark::test::SetFaceName(&job, c.face);
    SetJobU16(&job, kJob_fontSize, static_cast<std::uint16_t>(c.fontSize));
    SetJobI32(&job, kJob_resolution, c.resolution);
    SetJobI32(&job, kJob_fontWeight, c.weight);
    job.bytes[kJob_italic] = static_cast<BYTE>(c.italic);
    job.bytes[kJob_charSet] = static_cast<BYTE>(c.charSet);
    Seen seen;
    LayoutControls controls{};
    controls.fontSelectedContext = &seen;
    controls.fontSelected = [](HDC dc, void* context) {
      auto* into = static_cast<Seen*>(context);
      GetTextMetricsW(dc, &into->metrics);
      if (!wmark::portable::GetSelectedFontInfo(dc, &into->info)) into->info.family = "(no font)";
    };
    {
      const ScopedLayoutTrace scope(nullptr, &controls);
      wmark::test::RenderInProcess(&job);
    }
    EXPECT_EQ(seen.info.family, c.family) << c.family;
    EXPECT_EQ(seen.metrics.tmHeight, c.height) << c.family;
    EXPECT_EQ(seen.metrics.tmWeight, c.realWeight) << c.family;
    EXPECT_EQ(seen.metrics.tmItalic != 0, c.realItalic) << c.family;
    EXPECT_EQ(seen.metrics.tmCharSet, c.charSet) << c.family;
  }
}

}  // namespace
