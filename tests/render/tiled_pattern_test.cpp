// The tiled pattern: steps, the pattern bitmap, the rows and copies of each
// quadrant (through the call log), rows that cannot advance, and the white
// canvas when nothing can be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/portable/gdi/call_log.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "support/call_log.h"
#include "support/job_fixture.h"
#include "support/log_font.h"

namespace {

using wmark::test::CallsNamed;
using wmark::test::TextOutPositions;

// The layout pass and DrawTiledPattern on a small canvas, with the text width
// given directly so that the steps are those of the worked examples.
class TiledPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = GetDC(nullptr);
    memory_ = CreateCompatibleDC(screen_);
    const LOGFONTW lf = wmark::test::LogFont(u"", 8);
    font_ = CreateFontIndirectW(&lf);
    SelectObject(memory_, font_);
  }
  void TearDown() override {
    wmark::portable::EnableCallLog(false);
    DeleteDC(memory_);
    DeleteObject(font_);
    ReleaseDC(nullptr, screen_);
  }
  // fontSize x resolution / 72 is the font height; W x H the page.
  std::vector<std::string> Draw(int angle, int textWidth, int fontSize, int resolution, int W, int H,
                                int canvasWidth = 300, int canvasHeight = 200, int scalingMode = 0) {
    job_ = wmark::test::DefaultJob();
    SetJobI16(&job_, kJob_angle, static_cast<std::int16_t>(angle));
    SetJobU16(&job_, kJob_fontSize, static_cast<std::uint16_t>(fontSize));
    SetJobI32(&job_, kJob_resolution, resolution);
    SetJobI16(&job_, kJob_placement, 7);
    wmark::test::SetPage(&job_, W, H);
    wmark::test::SetCanvas(&job_, canvasWidth, canvasHeight);
    job_.bytes[kJob_scalingMode] = static_cast<BYTE>(scalingMode);
    SetJobU32(&job_, kJob_scalePercent, 50);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = (canvasWidth + 3) / 4 * 4;
    info.bmiHeader.biHeight = canvasHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(info.bmiHeader.biWidth * canvasHeight * 3);
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory_, canvas);
    trace_ = LayoutTrace{};
    // The sweep rule as it stands: every copy it places is drawn.
    const LayoutControls everyCopy{.everyCopy = true, .fontSelected = nullptr, .fontSelectedContext = nullptr};
    const ScopedLayoutTrace scope(&trace_, &everyCopy);
    LayoutWatermark(&job_, memory_, textWidth);
    wmark::portable::EnableCallLog(true);
    const WCHAR text[] = u"x";
    DrawTiledPattern(&job_, memory_, screen_, font_, &info.bmiHeader, text, 1);
    std::vector<std::string> log = wmark::portable::TakeCallLog();
    wmark::portable::EnableCallLog(false);
    SelectObject(memory_, previous);
    DeleteObject(canvas);
    return log;
  }
  HDC screen_ = nullptr;
  HDC memory_ = nullptr;
  HFONT font_ = nullptr;
  WatermarkJob job_{};
  LayoutTrace trace_{};
};

std::vector<POINT> Row(std::initializer_list<POINT> points) { return points; }

TEST_F(TiledPattern, StepsAreWrittenBackAsAbsoluteValues) {
  struct Case {
    int angle, textWidth;
    int tileX, tileY, rowX, rowY;  // as the layout pass stores them
  };
  const Case cases[] = {{30, 1000, 952, 550, 75, 129}, {-45, 1000, 777, -777, -106, 106}};
  for (const Case& c : cases) {
    job_ = wmark::test::DefaultJob();
    SetJobI16(&job_, kJob_angle, static_cast<std::int16_t>(c.angle));
    SetJobI16(&job_, kJob_placement, 7);
    LayoutWatermark(&job_, memory_, c.textWidth);
    EXPECT_EQ(JobTileStepX(&job_), c.tileX);
    EXPECT_EQ(JobTileStepY(&job_), c.tileY);
    EXPECT_EQ(JobRowStepX(&job_), c.rowX);
    EXPECT_EQ(JobRowStepY(&job_), c.rowY);
  }
  const std::vector<std::string> log = Draw(-45, 1000, 36, 300, 2000, 500, 1001, 1000);
  EXPECT_EQ(JobTileStepX(&job_), 777);
  EXPECT_EQ(JobTileStepY(&job_), 777);
  EXPECT_EQ(JobRowStepX(&job_), 106);
  EXPECT_EQ(JobRowStepY(&job_), 106);
  // The pattern is wider by tx rounded up to a multiple of 4, higher by ty;
  // the window comes from (tx, ty), band by band of 348 rows (a megabyte),
  // and drawing reaches nothing else of it.
  const std::vector<std::string> bitmaps(3, "CreateDIBSection 1784 1777");
  EXPECT_EQ(CallsNamed(log, "CreateDIBSection"), bitmaps);
  EXPECT_EQ(CallsNamed(log, "IntersectClipRect"),
            (std::vector<std::string>{"IntersectClipRect 777 777 1781 1125", "IntersectClipRect 777 1125 1781 1473",
                                      "IntersectClipRect 777 1473 1781 1777"}));
  EXPECT_EQ(CallsNamed(log, "PatBlt"), (std::vector<std::string>{"PatBlt 777 777 1004 348", "PatBlt 777 1125 1004 348",
                                                                  "PatBlt 777 1473 1004 304"}));
  EXPECT_EQ(CallsNamed(log, "BitBlt"),
            (std::vector<std::string>{"BitBlt 0 0 1004 348 777 777", "BitBlt 0 348 1004 348 777 1125",
                                      "BitBlt 0 696 1004 304 777 1473"}));
}

TEST_F(TiledPattern, AxisAlignedRowsOfEachQuadrant) {
  struct Case {
    int angle;
    std::vector<POINT> copies;
  };
  auto rows = [](std::vector<int> starts, bool alongX, std::vector<int> along) {
    std::vector<POINT> copies;
    for (int s : starts) {
      for (int a : along) copies.push_back(alongX ? POINT{a, s} : POINT{s, a});
    }
    return copies;
  };
  std::vector<int> quadrant2Rows, quadrant4Rows;
  for (int x = 1850; x > 0; x -= 150) quadrant2Rows.push_back(x);
  for (int x = 150; x < 2000; x += 150) quadrant4Rows.push_back(x);
  const Case cases[] = {
      {0, rows({500, 350, 200, 50}, true, {0, 880, 1760, 2640})},
      {90, rows(quadrant2Rows, false, {1380, 500})},
      {180, rows({0, 150, 300, 450}, true, {2880, 2000, 1120, 240})},
      {-90, rows(quadrant4Rows, false, {0, 880})},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> log = Draw(c.angle, 800, 36, 300, 2000, 500);
    EXPECT_EQ(TextOutPositions(log), c.copies) << "angle " << c.angle;
  }
  // The copies, and the pattern, its clip, its white and the copy back.
  EXPECT_EQ(Draw(90, 800, 36, 300, 2000, 500).size(), 26u + 4u);
}

TEST_F(TiledPattern, FortyFiveDegreesDrawsBothSweeps) {
  const std::vector<POINT> copies = TextOutPositions(Draw(45, 100, 20, 72, 300, 200));
  ASSERT_EQ(copies.size(), 119u);
  EXPECT_EQ(std::vector<POINT>(copies.begin(), copies.begin() + 5),
            Row({{0, 277}, {77, 200}, {154, 123}, {231, 46}, {-14, 263}}));
  // The first sweep's last row is the single copy at (-266, 11); the second
  // sweep starts one row step the other way and tests x alone.
  const auto second = std::find(copies.begin(), copies.end(), POINT{14, 291});
  ASSERT_NE(second, copies.end());
  EXPECT_EQ(*(second - 1), (POINT{-266, 11}));
  EXPECT_EQ(std::vector<POINT>(second, second + 5), Row({{14, 291}, {91, 214}, {168, 137}, {245, 60}, {322, -17}}));
  EXPECT_EQ(std::vector<POINT>(copies.end() - 2, copies.end()), Row({{294, 571}, {371, 494}}));
}

TEST_F(TiledPattern, EachQuadrantStartsAtItsCorner) {
  struct Case {
    int angle;
    std::vector<POINT> firstRow;
    POINT secondSweepStart;
  };
  const Case cases[] = {
      {-135, Row({{377, 0}, {300, 77}, {223, 154}, {146, 231}}), {363, -14}},
      {135, Row({{377, 277}}), {363, 291}},
      {-45, Row({{0, 0}}), {14, -14}},
  };
  for (const Case& c : cases) {
    const std::vector<POINT> copies = TextOutPositions(Draw(c.angle, 100, 20, 72, 300, 200));
    ASSERT_GE(copies.size(), c.firstRow.size()) << c.angle;
    EXPECT_EQ(std::vector<POINT>(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(c.firstRow.size())),
              c.firstRow)
        << "angle " << c.angle;
    EXPECT_NE(std::find(copies.begin(), copies.end(), c.secondSweepStart), copies.end()) << "angle " << c.angle;
  }
  // Quadrant III's second sweep: its first row runs on past the bottom.
  const std::vector<POINT> copies = TextOutPositions(Draw(-135, 100, 20, 72, 300, 200));
  const auto second = std::find(copies.begin(), copies.end(), POINT{363, -14});
  ASSERT_LE(second + 5, copies.end());
  EXPECT_EQ(std::vector<POINT>(second, second + 5), Row({{363, -14}, {286, 63}, {209, 140}, {132, 217}, {55, 294}}));
}

TEST_F(TiledPattern, CoverExtentScalesWithThePage) {
  struct Case {
    int scalingMode;
    int firstY;  // quadrant I starts at (0, H + ty) and ty is 0 at angle 0
  };
  for (const Case& c : {Case{2, 1754}, Case{200, 3508}, Case{0, 3508}}) {
    const std::vector<POINT> copies = TextOutPositions(Draw(0, 800, 36, 300, 2480, 3508, 300, 200, c.scalingMode));
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.front().y, c.firstY) << "scaling mode " << c.scalingMode;
  }
}

TEST_F(TiledPattern, RowsThatCannotAdvanceEnd) {
  // An empty text: the copies never move; each row draws its first copy.
  EXPECT_EQ(TextOutPositions(Draw(0, 0, 36, 300, 2000, 500)), Row({{0, 500}, {0, 350}, {0, 200}, {0, 50}}));
  // Copies that move along y only: the rows that go on past the top (89
  // degrees) or the bottom (-91) end where y leaves the area.
  for (int angle : {89, -91}) {
    const std::vector<POINT> copies = TextOutPositions(Draw(angle, 50, 36, 300, 2000, 500));
    EXPECT_EQ(JobTileStepX(&job_), 0) << angle;
    ASSERT_FALSE(copies.empty()) << angle;
    const int bottom = 500 + JobTileStepY(&job_);
    for (const POINT& p : copies) {
      if (angle > 0) {
        EXPECT_GT(p.y, 0) << angle << ": " << p.x << "," << p.y;
      } else {
        EXPECT_LT(p.y, bottom) << angle << ": " << p.x << "," << p.y;
      }
    }
  }
}

// Only the copies that can reach into the pattern bitmap are drawn: the same
// output as drawing every copy the sweeps place, in the same order.
TEST(TiledCanvas, DrawingOnlyWhatCanBeSeenKeepsTheOutput) {
  struct Case {
    int angle;
    std::u16string text;
    int fontSize;
  };
  std::vector<Case> cases;
  for (int angle : {0, 1, 30, 45, 89, 90, 91, 135, 179, 180, -1, -45, -89, -90, -91, -135, -179, -180}) {
    cases.push_back({angle, u"Wgj\u00c9", 9});
  }
  // Rows that cannot advance: an empty text, and a text too short to move
  // its copies along x at 89 and -91 degrees.
  for (int angle : {0, 89, -91}) {
    cases.push_back({angle, u"", 9});
    cases.push_back({angle, u"i", 9});
  }
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    // The sweeps cover a page twenty times the canvas, so that most copies
    // fall outside the pattern bitmap.
    wmark::test::SetCanvas(&job, 61, 47);
    wmark::test::SetPage(&job, 1220, 940);
    SetJobU16(&job, kJob_fontSize, static_cast<std::uint16_t>(c.fontSize));
    SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(c.angle));
    SetJobI16(&job, kJob_placement, 7);
    wmark::test::SetText(&job, c.text);
    WatermarkJob everyCopyJob = job;
    const LayoutControls everyCopy{.everyCopy = true, .fontSelected = nullptr, .fontSelectedContext = nullptr};
    wmark::portable::EnableCallLog(true);
    std::vector<POINT> allCopies;
    const wmark::test::Bitmap all = [&] {
      const ScopedLayoutTrace scope(nullptr, &everyCopy);
      const wmark::test::Bitmap bitmap = wmark::test::RenderInProcess(&everyCopyJob);
      allCopies = TextOutPositions(wmark::portable::TakeCallLog());
      return bitmap;
    }();
    const wmark::test::Bitmap seen = wmark::test::RenderInProcess(&job);
    const std::vector<POINT> seenCopies = TextOutPositions(wmark::portable::TakeCallLog());
    wmark::portable::EnableCallLog(false);
    EXPECT_EQ(seen.pixels, all.pixels) << "angle " << c.angle << ", " << c.text.size() << " units";
    // In the same order: the copies drawn are a subsequence of those placed.
    auto placed = allCopies.begin();
    for (const POINT& p : seenCopies) {
      placed = std::find(placed, allCopies.end(), p);
      ASSERT_NE(placed, allCopies.end()) << "angle " << c.angle << ": " << p.x << "," << p.y;
      ++placed;
    }
    EXPECT_LT(seenCopies.size(), allCopies.size()) << "angle " << c.angle;
  }
}

TEST(TiledCanvas, AVastCoverExtentCostsWhatCanBeSeen) {
  // A scale of 65536 percent makes the cover extent millions of pixels wide
  // and high: the sweeps place about 10^11 copies, and a few thousand of
  // them can reach the bitmap.
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 300, 200);
  wmark::test::SetPage(&job, 32767, 32767);
  SetJobU16(&job, kJob_fontSize, 4);
  SetJobI16(&job, kJob_placement, 7);
  job.bytes[kJob_scalingMode] = 2;
  SetJobU32(&job, kJob_scalePercent, 65536);
  for (int angle : {30, 120, -150, -60}) {
    SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(angle));
    WatermarkJob run = job;
    LayoutTrace trace{};
    const wmark::test::Bitmap bitmap = [&] {
      const ScopedLayoutTrace scope(&trace);
      return wmark::test::RenderInProcess(&run);
    }();
    EXPECT_EQ(trace.coverExtent.x, 21474181) << angle;  // U(32767 x 65536) / 100
    EXPECT_GT(trace.copies, 0) << angle;
    EXPECT_LT(trace.copies, 20000) << angle;
    EXPECT_FALSE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](std::uint8_t v) { return v == 0xFF; }))
        << angle;
  }
}

TEST(TiledCanvas, NothingToDrawLeavesTheCanvasWhite) {
  struct Case {
    const char* what;
    int fontSize;
    std::u16string text;
  };
  const Case cases[] = {{"font size 0", 0, u"Fq7"}, {"empty text", 36, u""}};
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, 201, 100);
    wmark::test::SetPage(&job, 201, 100);
    SetJobI16(&job, kJob_placement, 7);
    SetJobU16(&job, kJob_fontSize, static_cast<std::uint16_t>(c.fontSize));
    wmark::test::SetText(&job, c.text);
    const wmark::test::Bitmap bitmap = wmark::test::RenderInProcess(&job);
    ASSERT_EQ(bitmap.width, 204) << c.what;
    EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](std::uint8_t v) { return v == 0xFF; }))
        << c.what;
  }
}

TEST(TiledCanvas, OffsetsAndFrameStyleDoNotChangeTheOutput) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 300, 200);
  wmark::test::SetPage(&job, 300, 200);
  SetJobU16(&job, kJob_fontSize, 10);
  SetJobI16(&job, kJob_angle, 30);
  SetJobI16(&job, kJob_placement, 7);
  WatermarkJob other = job;
  SetJobI32(&other, kJob_offsetX, 77);
  SetJobI32(&other, kJob_offsetY, -50);
  SetJobI16(&other, kJob_frameStyle, 3);
  const wmark::test::Bitmap a = wmark::test::RenderInProcess(&job);
  EXPECT_FALSE(std::all_of(a.pixels.begin(), a.pixels.end(), [](std::uint8_t v) { return v == 0xFF; }));
  EXPECT_EQ(a.pixels, wmark::test::RenderInProcess(&other).pixels);
}

}  // namespace

namespace {

// The bands of a tiled pattern, read from the call log: each is copied onto
// the canvas by one BitBlt of the canvas's width, at the band's top row.
// What a band holds is memory and time, never pixels: a band of a megabyte
// of rows, taller for a text whose copies' ink boxes dwarf a megabyte's rows
// (each copy is drawn in every band it reaches), and never taller than a
// sixteenth of the canvas where that is more than a megabyte.
TEST(TiledBands, HoldAMegabyteOfRowsOrFewInkBoxesAndASixteenthOfTheCanvasAtMost) {
  struct Case {
    const char* what;
    int width, height, fontSize, angle;
    bool taller;  // the tiny text's taller bands
  };
  const Case cases[] = {
      {"tiny text on a tall canvas", 1000, 8000, 4, 45, true},
      {"tiny text on a short canvas", 1000, 2000, 4, 45, false},
      {"page text on a tall canvas", 1000, 8000, 72, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobU16(&job, kJob_fontSize, static_cast<std::uint16_t>(c.fontSize));
    SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(c.angle));
    SetJobI16(&job, kJob_placement, 7);
    wmark::test::SetCanvas(&job, c.width, c.height);
    wmark::test::SetPage(&job, c.width, c.height);
    wmark::portable::EnableCallLog(true);
    (void)wmark::test::RenderInProcess(&job);
    const std::vector<std::string> log = wmark::portable::TakeCallLog();
    wmark::portable::EnableCallLog(false);

    std::vector<int> heights;
    int next = 0;
    for (const std::string& line : CallsNamed(log, "BitBlt")) {
      int x = 0, top = 0, w = 0, h = 0;
      if (std::sscanf(line.c_str(), "BitBlt %d %d %d %d", &x, &top, &w, &h) != 4 || x != 0 || w != c.width) continue;
      EXPECT_EQ(top, next) << line;
      next = top + h;
      heights.push_back(h);
    }
    EXPECT_EQ(next, c.height) << "the bands cover the canvas";
    ASSERT_GE(heights.size(), 2u);
    const int megabyteRows = (1 << 20) / (3 * c.width);
    const int band = heights.front();
    EXPECT_LE(band, std::max(megabyteRows, c.height / 16));
    if (c.taller) {
      EXPECT_GT(band, megabyteRows);
    } else {
      EXPECT_EQ(band, megabyteRows);
    }
  }
}

}  // namespace
