// The layout pass: the table cosines, the text origin, the anchor and the
// tile step, read back from the record's working storage and the trace.
#include <gtest/gtest.h>

#include <cmath>

#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

// Runs the layout pass alone on a memory context, with a given text width.
class LayoutPass : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    DeleteDC(dc_);
  }
  void Layout(WatermarkJob* job, int textWidth) {
    trace_ = LayoutTrace{};
    LayoutWatermark(job, dc_, textWidth);
  }
  HDC dc_ = nullptr;
  LayoutTrace trace_{};
  const ScopedLayoutTrace traced_{&trace_};
};

TEST(DegreeCosine, ReadsTheSixDecimalTableWithSignRules) {
  EXPECT_EQ(DegreeCosine(0), 1.0);
  EXPECT_EQ(DegreeCosine(15), 0.965926);
  EXPECT_EQ(DegreeCosine(89), 0.017452);
  EXPECT_EQ(DegreeCosine(91), -0.017452);
  EXPECT_EQ(DegreeCosine(-45), 0.707107);  // -(entry 135)
  EXPECT_EQ(DegreeCosine(135), -0.707107);
  EXPECT_EQ(DegreeCosine(180), -1.0);
  EXPECT_EQ(DegreeCosine(270), -0.0);
  EXPECT_TRUE(std::signbit(DegreeCosine(270)));  // sin 180 is read as -(entry 90)
  EXPECT_FALSE(std::signbit(DegreeCosine(90)));
  for (int k = 0; k <= 180; ++k) {
    if (k != 90) {
      EXPECT_EQ(DegreeCosineTable[180 - k], -DegreeCosineTable[k]) << k;
    }
  }
}

// cos(d degrees) rounded to six decimals, as the double nearest to that
// six-decimal number.
double SixDecimalCosine(int degrees) {
  const double pi = std::acos(-1.0);
  return std::round(std::cos(degrees * pi / 180.0) * 1e6) / 1e6;
}

TEST(DegreeCosine, EveryEntryIsTheCosineRoundedToSixDecimals) {
  for (int k = 0; k <= 180; ++k) {
    EXPECT_EQ(DegreeCosineTable[k], SixDecimalCosine(k)) << "entry " << k;
  }
  // The lookup, over the whole range it is defined for.
  for (int d = -360; d <= 360; ++d) {
    EXPECT_EQ(DegreeCosine(d), SixDecimalCosine(d)) << d << " degrees";
  }
}

// fontSize 36 at 300 dpi (150 px), page 2480 x 3508, no offsets: anchor (1240, 1754).
TEST_F(LayoutPass, TextOriginPutsTheTextCentreOnTheAnchor) {
  struct Case {
    int angle;
    int textWidth;
    int x;
    int y;
  };
  const Case cases[] = {{0, 1001, 740, 1654},  {90, 1001, 1140, 2254}, {-90, 1001, 1340, 1254},
                        {180, 1001, 1740, 1854}, {30, 1000, 757, 1918},  {-45, 1000, 957, 1331}};
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(c.angle));
    Layout(&job, c.textWidth);
    EXPECT_EQ(trace_.anchor.x, 1240);
    EXPECT_EQ(trace_.anchor.y, 1754);
    EXPECT_EQ(JobTextOriginX(&job), c.x) << "angle " << c.angle;
    EXPECT_EQ(JobTextOriginY(&job), c.y) << "angle " << c.angle;
  }
}

TEST_F(LayoutPass, TableCosineDecidesTheTruncationAtFifteenDegrees) {
  WatermarkJob job = wmark::test::DefaultJob();
  SetJobI16(&job, kJob_angle, 15);
  Layout(&job, 675);
  EXPECT_EQ(trace_.textRunX, 652);  // trunc(652.00005); a computed cosine gives 651
  EXPECT_EQ(JobTileStepX(&job), 717);
}

TEST_F(LayoutPass, AnchorScalesAndCutsTheOffsetTermToSixteenBits) {
  struct Case {
    int scalingMode;
    std::uint32_t scalePercent;
    int offsetX;
    int offsetY;
    int x;
    int y;
  };
  const Case cases[] = {
      {0, 50, 100, -100, 3313, 2675},   {2, 50, 100, -100, 1656, 1338},  {2, 100, 100, -100, 3313, 2675},
      {200, 50, 100, -100, 3313, 2675},  // negative as a signed byte: unscaled
      {128, 7, 100, -100, 3313, 2675},  {1, 50, 100, -100, 3313, 2675},  // 1 is not above 1
      {0, 100, 4000, 0, -29723, 3508},  // 33333 cut to -32203
  };
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobI32(&job, kJob_resolution, 600);
    wmark::test::SetPage(&job, 4960, 7016);
    job.bytes[kJob_scalingMode] = static_cast<BYTE>(c.scalingMode);
    SetJobU32(&job, kJob_scalePercent, c.scalePercent);
    SetJobI32(&job, kJob_offsetX, c.offsetX);
    SetJobI32(&job, kJob_offsetY, c.offsetY);
    Layout(&job, 0);
    EXPECT_EQ(trace_.anchor.x, c.x) << c.scalingMode << " " << c.scalePercent;
    EXPECT_EQ(trace_.anchor.y, c.y) << c.scalingMode << " " << c.scalePercent;
  }
}

// The anchor is a pair of 32-bit values: only the offset term is cut to 16
// bits, and the page term is added to the cut term in 32 bits. At 72 dpi an
// offset in points is the offset term in pixels.
TEST_F(LayoutPass, AnchorSumsLeaveTheSixteenBitRange) {
  struct Case {
    const char* what;
    int scalingMode;
    int offsetX, offsetY;
    int pageWidth, pageHeight;
    int x, y;
    int resolution = 72;
  };
  const Case cases[] = {
      // 30000 + 16000; cutting the whole sum would give -19536 and 19536.
      {"unscaled", 0, 30000, -30000, 32000, -32000, 46000, -46000},
      // The term 40000 is cut to -25536 before the page is added.
      {"unscaled, cut term", 0, 40000, -40000, 32000, 32000, -9536, 41536},
      // A page of -3 pixels halves toward zero.
      {"unscaled, odd negative page", 0, 0, 0, -3, 3, -1, 1},
      // Offsets are 32-bit: 100000 points at 18 dpi are 25000 pixels.
      {"unscaled, offsets beyond 16 bits", 0, 100000, -100000, 0, 0, 25000, -25000, 18},
      // Scaled at 100 %: the same anchors as unscaled ...
      {"scaled", 2, 30000, -30000, 32000, 32000, 46000, -14000},
      // ... and the page product read as unsigned: U(-2 x 100) / 200.
      {"scaled, negative page", 2, 0, 0, -2, 2, 21474835, 1},
  };
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobI32(&job, kJob_resolution, c.resolution);
    SetJobU16(&job, kJob_fontSize, 0);
    job.bytes[kJob_scalingMode] = static_cast<BYTE>(c.scalingMode);
    SetJobU32(&job, kJob_scalePercent, 100);
    SetJobI32(&job, kJob_offsetX, c.offsetX);
    SetJobI32(&job, kJob_offsetY, c.offsetY);
    wmark::test::SetPage(&job, c.pageWidth, c.pageHeight);
    Layout(&job, 0);
    EXPECT_EQ(trace_.anchor.x, c.x) << c.what;
    EXPECT_EQ(trace_.anchor.y, c.y) << c.what;
    // The text origin keeps the low 16 bits of the 32-bit anchor.
    EXPECT_EQ(JobTextOriginX(&job), static_cast<std::int16_t>(c.x)) << c.what;
    EXPECT_EQ(JobTextOriginY(&job), static_cast<std::int16_t>(c.y)) << c.what;
  }
}

TEST_F(LayoutPass, FontHeightTakesTheWholeUnsignedSize) {
  struct Case {
    int fontSize, resolution, fontHeightPx;
  };
  for (const Case& c : {Case{40000, 72, 40000}, Case{65535, 300, 273062}, Case{36, 300, 150}}) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobU16(&job, kJob_fontSize, static_cast<std::uint16_t>(c.fontSize));
    SetJobI32(&job, kJob_resolution, c.resolution);
    Layout(&job, 0);
    EXPECT_EQ(trace_.fontHeightPx, c.fontHeightPx) << c.fontSize << " pt at " << c.resolution << " dpi";
  }
}

TEST_F(LayoutPass, WorkingStorageInTheJobFileHasNoEffect) {
  WatermarkJob clean = wmark::test::DefaultJob();
  WatermarkJob dirty = clean;
  for (std::size_t i = 0; i < 4; ++i) dirty.bytes[kJob_textOrigin + i] = 0xAB;
  for (std::size_t i = 0; i < 16; ++i) dirty.bytes[kJob_rowStep + i] = 0xCD;
  SetJobI16(&clean, kJob_angle, 30);
  SetJobI16(&dirty, kJob_angle, 30);
  Layout(&clean, 800);
  Layout(&dirty, 800);
  EXPECT_EQ(JobTextOriginX(&clean), JobTextOriginX(&dirty));
  EXPECT_EQ(JobTextOriginY(&clean), JobTextOriginY(&dirty));
  EXPECT_EQ(JobTileStepX(&clean), JobTileStepX(&dirty));
  EXPECT_EQ(JobTileStepY(&clean), JobTileStepY(&dirty));
}

TEST_F(LayoutPass, ZeroFontSizeHasNoHeightTerms) {
  WatermarkJob job = wmark::test::DefaultJob();
  SetJobU16(&job, kJob_fontSize, 0);
  Layout(&job, 0);
  EXPECT_EQ(trace_.fontHeightPx, 0);
  EXPECT_EQ(JobTextOriginX(&job), 1240);
  EXPECT_EQ(JobTextOriginY(&job), 1754);
}

}  // namespace
