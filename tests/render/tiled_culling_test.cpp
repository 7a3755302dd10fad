// The tiled pattern draws only the copies that can reach its bitmap. On a
// page the size of the canvas the sweep bounds lie on the bitmap's edges, so
// a copy counted on the wrong side of a bound shows (or goes missing) there:
// the pages below are sized from the job's own steps so that copies and row
// starts land exactly on the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/portable/extensions.h"
#include "render/render_watermark.h"
#include "support/call_log.h"
#include "support/job_fixture.h"

namespace {

using wmark::test::TextOutPositions;

struct Drawn {
  wmark::test::Bitmap bitmap;
  std::vector<POINT> copies;
};

Drawn RenderTiled(WatermarkJob job, bool everyCopy) {
  LayoutTrace trace{};
  trace.everyCopy = everyCopy;
  SetLayoutTrace(&trace);
  wmark::portable::EnableCallLog(true);
  Drawn drawn;
  drawn.bitmap = wmark::test::RenderInProcess(&job);
  drawn.copies = TextOutPositions(wmark::portable::TakeCallLog());
  wmark::portable::EnableCallLog(false);
  SetLayoutTrace(nullptr);
  return drawn;
}

TEST(TiledCulling, CopiesOnTheSweepBoundsOfAPageAsLargeAsTheCanvas) {
  for (int angle : {0, 90, 180, -90, 30, 135, -135, -45}) {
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
    if (angle == 0 || angle == 180) {
      // The fourth copy of a row lies on the far x bound, the fourth row on
      // the far y bound.
      W = 3 * tx;
      H = 3 * ry;
    } else if (angle == 90 || angle == -90) {
      W = 3 * rx;
      H = 3 * ty;
    } else {
      // The first row's fourth copy lies on the x bound; row J's second copy
      // on the y bound.
      W = 2 * tx;
      const int J = (2 * ty) / ry + 1;
      H = J * ry;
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
    EXPECT_EQ(seen.bitmap.pixels, all.bitmap.pixels) << what;
    // The copies drawn are copies the sweeps place, in the same order ...
    auto placed = all.copies.begin();
    for (const POINT& p : seen.copies) {
      placed = std::find(placed, all.copies.end(), p);
      ASSERT_NE(placed, all.copies.end()) << what << ": (" << p.x << ", " << p.y << ") is no copy of the sweeps";
      ++placed;
    }
    // ... and every copy placed with its origin on the pattern bitmap is drawn.
    const int patternWidth = (W + 3) / 4 * 4 + (tx + 3) / 4 * 4;
    const int patternHeight = H + ty;
    for (const POINT& p : all.copies) {
      if (p.x < 0 || p.y < 0 || p.x >= patternWidth || p.y >= patternHeight) continue;
      EXPECT_NE(std::find(seen.copies.begin(), seen.copies.end(), p), seen.copies.end())
          << what << ": the copy at (" << p.x << ", " << p.y << ") is missing";
    }
  }
}

}  // namespace
