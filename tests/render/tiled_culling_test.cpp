// The tiled pattern on a page the size of its canvas, whose sweep bounds then
// lie on the pattern bitmap's edges: the pages below are sized from the job's
// own steps so that copies and row starts land exactly on the bounds. The
// copies must be those of the sweep rule worked out here from its table, and
// drawing only the copies that can reach the bitmap must neither add one on
// the wrong side of a bound nor lose one that lies on the bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/portable/gdi/call_log.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "support/call_log.h"
#include "support/job_fixture.h"

namespace {

using wmark::test::TextOutPositions;

// The covered area: the page W x H with the tile step's margins.
struct Area {
  long long W, H, tx, ty;
};

// The copies the sweep rule places, worked out from the quadrant's table of
// sweeps with the record's absolute steps.
std::vector<POINT> SweptCopies(int angle, const Area& area, long long rx, long long ry) {
  using L = long long;
  using Condition = bool (*)(L x, L y, const Area& a);
  struct Sweep {
    bool runs;
    L sx, sy, dx, dy;  // the first row start and the move to the next
    Condition row;
    Condition copy;
  };
  const L W = area.W, H = area.H, tx = area.tx, ty = area.ty;
  std::vector<Sweep> sweeps;
  L mx = 0, my = 0;  // the move to the next copy of a row
  if (angle >= 0 && angle < 90) {
    mx = tx, my = -ty;
    sweeps = {{ry != 0, 0, H + ty, -rx, -ry, [](L, L y, const Area&) { return y > 0; },
               [](L x, L y, const Area& a) { return x < a.W + a.tx && y > 0; }},
              {rx != 0, rx, H + ty + ry, rx, ry, [](L x, L, const Area& a) { return x < a.W; },
               [](L x, L, const Area& a) { return x < a.W + a.tx; }}};
  } else if (angle >= 90 && angle < 180) {
    mx = -tx, my = -ty;
    sweeps = {{ry != 0, W + tx, H + ty, rx, -ry, [](L, L y, const Area&) { return y > 0; },
               [](L x, L y, const Area&) { return x > 0 && y > 0; }},
              {rx != 0, W + tx - rx, H + ty + ry, -rx, ry, [](L x, L, const Area&) { return x > 0; },
               [](L x, L y, const Area&) { return x > 0 && y > 0; }}};
  } else if (angle < -90 || angle == 180) {
    mx = -tx, my = ty;
    sweeps = {{ry != 0, W + tx, 0, rx, ry, [](L, L y, const Area& a) { return y < a.H + a.ty; },
               [](L x, L y, const Area& a) { return x > 0 && y < a.H + a.ty; }},
              {rx != 0, W + tx - rx, -ry, -rx, -ry, [](L x, L, const Area&) { return x > 0; },
               [](L x, L, const Area&) { return x > 0; }}};
  } else {
    mx = tx, my = ty;
    sweeps = {{ry != 0, 0, 0, -rx, ry, [](L, L y, const Area& a) { return y < a.H; },
               [](L x, L y, const Area& a) { return x < a.W + a.tx && y < a.H + a.ty; }},
              {rx != 0, rx, -ry, rx, -ry, [](L x, L, const Area& a) { return x < a.W; },
               [](L x, L y, const Area& a) { return x < a.W + a.tx && y < a.H + a.ty; }}};
  }
  std::vector<POINT> copies;
  for (const Sweep& sweep : sweeps) {
    if (!sweep.runs) continue;
    for (L sx = sweep.sx, sy = sweep.sy; sweep.row(sx, sy, area); sx += sweep.dx, sy += sweep.dy) {
      for (L x = sx, y = sy; sweep.copy(x, y, area) && copies.size() < 100000; x += mx, y += my) {
        copies.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
      }
    }
  }
  return copies;
}

struct Drawn {
  wmark::test::Bitmap bitmap;
  std::vector<POINT> copies;
  std::vector<std::string> blits;
};

Drawn RenderTiled(WatermarkJob job, bool everyCopy) {
  LayoutControls controls{};
  controls.everyCopy = everyCopy;
  const ScopedLayoutTrace scope(nullptr, &controls);
  wmark::portable::EnableCallLog(true);
  Drawn drawn;
  drawn.bitmap = wmark::test::RenderInProcess(&job);
  const std::vector<std::string> log = wmark::portable::TakeCallLog();
  drawn.copies = TextOutPositions(log);
  drawn.blits = wmark::test::CallsNamed(log, "BitBlt");
  wmark::portable::EnableCallLog(false);
  return drawn;
}

TEST(TiledCulling, CopiesOnTheSweepBoundsOfAPageAsLargeAsTheCanvas) {
  // How the page is sized from the steps.
  enum Sizing {
    kAlongAxes,  // the fourth copy of a row on the far bound of its line, the fourth row on the far row bound
    kCopies,     // the first row's fourth copy on the x bound, row J's second copy on the y bound
    kRowsFromLeft,   // a row of the second sweep starting exactly on x = W
    kRowsFromRight,  // a row of the second sweep starting exactly on x = 0
  };
  struct Case {
    int angle;
    Sizing sizing;
  };
  const Case cases[] = {{0, kAlongAxes},     {90, kAlongAxes},       {180, kAlongAxes},     {-90, kAlongAxes},
                        {30, kCopies},       {135, kCopies},         {-135, kCopies},       {-45, kCopies},
                        {60, kRowsFromLeft}, {-60, kRowsFromLeft},   {120, kRowsFromRight}, {-120, kRowsFromRight}};
  for (const auto& [angle, sizing] : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobU16(&job, kJob_fontSize, 9);  // 37 px at 300 dpi
    SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(angle));
    SetJobI16(&job, kJob_placement, 7);
    wmark::test::SetText(&job, u"Wg");
    wmark::test::SetCanvas(&job, 64, 64);
    wmark::test::SetPage(&job, 64, 64);
    // The steps, as the pattern leaves them in the record: absolute values.
    WatermarkJob probe = job;
    wmark::test::RenderInProcess(&probe);
    const int tx = JobTileStepX(&probe), ty = JobTileStepY(&probe);
    const int rx = JobRowStepX(&probe), ry = JobRowStepY(&probe);
    int W = 0, H = 0;
    switch (sizing) {
      case kAlongAxes:
        W = 3 * (tx != 0 ? tx : rx);
        H = 3 * (ty != 0 ? ty : ry);
        break;
      case kCopies:
        W = 2 * tx;
        H = ((2 * ty) / ry + 1) * ry;
        break;
      case kRowsFromLeft:  // rows start at rx, 2 rx, ...
        W = 5 * rx;
        H = 5 * ry;
        break;
      case kRowsFromRight:  // rows start at W + tx - rx, W + tx - 2 rx, ...
        W = (tx / rx + 5) * rx - tx;
        H = 5 * ry;
        break;
    }
    ASSERT_GT(W, 0) << angle;
    ASSERT_GT(H, 0) << angle;
    wmark::test::SetCanvas(&job, W, H);
    wmark::test::SetPage(&job, W, H);

    const Drawn all = RenderTiled(job, true);
    const Drawn seen = RenderTiled(job, false);
    const std::string what = "angle " + std::to_string(angle) + ", page " + std::to_string(W) + " x " +
                             std::to_string(H);
    ASSERT_FALSE(all.copies.empty()) << what;
    // Drawing every copy is the sweep rule itself, bounds included.
    EXPECT_EQ(all.copies, SweptCopies(angle, Area{W, H, tx, ty}, rx, ry)) << what;
    EXPECT_EQ(seen.bitmap.pixels, all.bitmap.pixels) << what;
    // The canvas is the window at (tx, ty) of the pattern, in the job's colour.
    const int rowWidth = (W + 3) / 4 * 4;
    EXPECT_EQ(seen.blits, std::vector<std::string>{"BitBlt 0 0 " + std::to_string(rowWidth) + " " + std::to_string(H) +
                                                   " " + std::to_string(tx) + " " + std::to_string(ty)})
        << what;
    bool textColour = false;
    for (int y = 0; y < seen.bitmap.height && !textColour; ++y) {
      for (int x = 0; x < seen.bitmap.width && !textColour; ++x) {
        const std::uint8_t* p = seen.bitmap.At(x, y);
        textColour = p[0] == 0x30 && p[1] == 0x60 && p[2] == 0x90;
      }
    }
    EXPECT_TRUE(textColour) << what << ": no pixel of the text colour";
    // The copies drawn are copies the sweeps place, in the same order ...
    auto placed = all.copies.begin();
    for (const POINT& p : seen.copies) {
      placed = std::find(placed, all.copies.end(), p);
      ASSERT_NE(placed, all.copies.end()) << what << ": (" << p.x << ", " << p.y << ") is no copy of the sweeps";
      ++placed;
    }
    // ... and every copy placed with its origin on the pattern bitmap is drawn.
    const int patternWidth = rowWidth + (tx + 3) / 4 * 4;
    const int patternHeight = H + ty;
    for (const POINT& p : all.copies) {
      if (p.x < 0 || p.y < 0 || p.x >= patternWidth || p.y >= patternHeight) continue;
      EXPECT_NE(std::find(seen.copies.begin(), seen.copies.end(), p), seen.copies.end())
          << what << ": the copy at (" << p.x << ", " << p.y << ") is missing";
    }
  }
}

// The page the sweeps cover: scaled by scalePercent when scalingMode, as a
// signed byte, is above 1; the scaled product is read as unsigned.
TEST(TiledCulling, CoverExtentOfEachScalingMode) {
  struct Case {
    int scalingMode;
    std::uint32_t scalePercent;
    int pageWidth, pageHeight;
    int coverWidth, coverHeight;
  };
  const Case cases[] = {
      {0, 50, 2480, 3508, 2480, 3508},  {1, 50, 2480, 3508, 2480, 3508},
      {2, 50, 2480, 3508, 1240, 1754},  {200, 50, 2480, 3508, 2480, 3508},
      {2, 100, 2480, -2, 2480, 42949670},  // U(-2 x 100) / 100
  };
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobU16(&job, kJob_fontSize, 4);
    SetJobI16(&job, kJob_placement, 7);
    wmark::test::SetCanvas(&job, 64, 64);
    wmark::test::SetPage(&job, c.pageWidth, c.pageHeight);
    job.bytes[kJob_scalingMode] = static_cast<BYTE>(c.scalingMode);
    SetJobU32(&job, kJob_scalePercent, c.scalePercent);
    LayoutTrace trace{};
    {
      const ScopedLayoutTrace scope(&trace);
      wmark::test::RenderInProcess(&job);
    }
    EXPECT_EQ(trace.coverExtent.x, c.coverWidth) << "scaling mode " << c.scalingMode;
    EXPECT_EQ(trace.coverExtent.y, c.coverHeight) << "scaling mode " << c.scalingMode;
  }
}

}  // namespace
