// Tiled records drawn with no helper thread (every copy drawn by the
// rendering thread at once) and with several (stripes of the bands' rows
// drawn as batches while the next band is made): the same bytes, whatever
// the machine's cores would have chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/portable/public/extensions.h"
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
    // Bands many ink boxes high, each cut into stripes for the helpers.
    {"2-pixel font on A4", 10,
     [](WatermarkJob* job) {
       wmark::test::SetCanvas(job, 2480, 3508);
       wmark::test::SetPage(job, 2480, 3508);
       SetJobU16(job, kJob_fontSize, 1);
       SetJobI32(job, kJob_resolution, 144);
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

// The wmark process, with the helper threads its machine gives it, draws
// what the render in this process draws with none. Under the thread
// sanitizer (preset tsan) a race in the process fails its exit code.
TEST(TiledHelperThreads, AWholeProcessDrawsWhatNoneDraws) {
  const std::filesystem::path dir = wmark::test::FreshDir("tiled-helpers");
  for (const Case& c : kCases) {
    if (std::string_view(c.name) == "A4 page") continue;  // the others show it sooner
    SCOPED_TRACE(c.name);
    WatermarkJob job = TiledJob(c);
    wmark::test::WriteJob(dir / "job.bin", job);
    wmark::portable::SetDrawingHelperThreads(0);
    const wmark::test::Bitmap alone = wmark::test::RenderInProcess(&job);
    ASSERT_EQ(wmark::test::RunWmark({(dir / "job.bin").string(), (dir / "out.dib").string()}), 0);
    wmark::test::Bitmap process;
    ASSERT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(dir / "out.dib"), &process));
    EXPECT_TRUE(process.pixels == alone.pixels);
  }
  wmark::portable::SetDefaultDrawingHelperThreads();
  std::filesystem::remove_all(dir);
}

}  // namespace
