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
      {128, 7, 100, -100, 3313, 2675},  {0, 100, 4000, 0, -29723, 3508},  // 33333 cut to -32203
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
