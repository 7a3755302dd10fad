// Tiled records drawn with no helper thread (every copy drawn by the
// rendering thread at once) and with several (bands of copies drawn as
// batches while the next band is made): the same bytes, whatever the
// machine's cores would have chosen.
#include <gtest/gtest.h>

#include <functional>

#include "platform/portable/extensions.h"
#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

struct Case {
  const char* name;
  int angle;
  std::function<void(WatermarkJob*)> change;
};

const Case kCases[] = {
    {"angle 0", 0, nullptr},
    {"angle 30", 30, nullptr},
    {"angle -135", -135, nullptr},
    {"angle 90", 90, nullptr},
    {"2-pixel font", 30,
     [](WatermarkJob* job) {
       SetJobU16(job, kJob_fontSize, 1);
       SetJobI32(job, kJob_resolution, 144);
     }},
    {"huge font", 45, [](WatermarkJob* job) { SetJobU16(job, kJob_fontSize, 400); }},
    {"right to left", -30, [](WatermarkJob* job) { wmark::test::SetText(job, u"\u05d8\u05d9\u05d5\u05d8\u05d4 Fq7"); }},
    {"A4 page", 30,
     [](WatermarkJob* job) {
       wmark::test::SetCanvas(job, 2480, 3508);
       wmark::test::SetPage(job, 2480, 3508);
       SetJobU16(job, kJob_fontSize, 36);
     }},
};

WatermarkJob TiledJob(const Case& c) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 800, 600);
  wmark::test::SetPage(&job, 900, 700);
  wmark::test::SetText(&job, u"Fq7 Wgj\u00c9");
  SetJobU16(&job, kJob_fontSize, 12);
  SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(c.angle));
  SetJobI16(&job, kJob_placement, 7);
  if (c.change) c.change(&job);
  return job;
}

TEST(TiledHelperThreads, NoneAndSeveralGiveTheSameBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatermarkJob alone = TiledJob(c);
    wmark::portable::SetDrawingHelperThreads(0);
    const wmark::test::Bitmap withNone = wmark::test::RenderInProcess(&alone);
    WatermarkJob batched = TiledJob(c);
    wmark::portable::SetDrawingHelperThreads(3);
    const wmark::test::Bitmap withSeveral = wmark::test::RenderInProcess(&batched);
    ASSERT_GT(withNone.width, 0);
    EXPECT_EQ(withNone.width, withSeveral.width);
    EXPECT_EQ(withNone.height, withSeveral.height);
    EXPECT_TRUE(withNone.pixels == withSeveral.pixels);
  }
  wmark::portable::SetDefaultDrawingHelperThreads();
}

}  // namespace
