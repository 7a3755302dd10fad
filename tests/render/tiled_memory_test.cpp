// The memory of a tiled job is that of its canvas: a wmark process drawing
// a tiled pattern peaks within the canvas's bytes and a fixed allowance,
// whatever the tile step makes of the pattern bitmap's extent (gigabytes for
// a huge text).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/job_fixture.h"
#include "support/sanitizer.h"

namespace {

struct Measured {
  int exitCode = -1;
  long peakKiB = 0;
};

Measured RunMeasured(const std::filesystem::path& job, const std::filesystem::path& out) {
  const std::string command = std::string("'") + WMARK_RUN_MEASURED + "' '" + WMARK_BINARY + "' '" + job.string() +
                              "' '" + out.string() + "'";
  Measured measured;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return measured;
  if (std::fscanf(pipe, "%d %ld", &measured.exitCode, &measured.peakKiB) != 2) measured.exitCode = -1;
  ::pclose(pipe);
  return measured;
}

TEST(TiledMemory, PeakIsTheCanvasAndAFixedAllowance) {
#ifdef WMARK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's own memory is part of every peak";
#endif
  constexpr long kAllowanceKiB = 24 * 1024;
  struct Case {
    const char* what;
    int canvasWidth, canvasHeight;
    int fontSize, resolution, angle;
    std::u16string text;
  };
  const Case cases[] = {
      // A text of 9000 points: a tile step of 93,461 pixels each way, a
      // pattern bitmap of 26 GB around a 400 x 300 window.
      {"9000 pt at 45 degrees", 400, 300, 9000, 300, 45, u"CONFIDENTIAL"},
      {"9000 pt at 72 dpi", 400, 300, 9000, 72, 45, u"CONFIDENTIAL"},
      // A4 whose resolution makes a 36-point text 36,000 pixels high.
      {"A4 at resolution 72000", 2480, 3508, 36, 72000, 30, u"CONFIDENTIAL"},
      {"A4 at 300 dpi", 2480, 3508, 36, 300, 30, u"CONFIDENTIAL"},
      {"A4, 64 characters", 2480, 3508, 36, 300, 0,
       u"CONFIDENTIAL draft 0123456789 WgjQ \u00c9\u00c5 abcdefghijklmnopqrstuvwxyz"},
  };
  const std::filesystem::path dir = wmark::test::FreshDir("tiled-memory");
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, c.canvasWidth, c.canvasHeight);
    wmark::test::SetPage(&job, c.canvasWidth, c.canvasHeight);
    SetJobU16(&job, kJob_fontSize, static_cast<std::uint16_t>(c.fontSize));
    SetJobI32(&job, kJob_resolution, c.resolution);
    SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(c.angle));
    SetJobI16(&job, kJob_placement, 7);
    wmark::test::SetText(&job, c.text);
    wmark::test::WriteJob(dir / "job", job);
    const Measured measured = RunMeasured(dir / "job", dir / "out.dib");
    ASSERT_EQ(measured.exitCode, 0) << c.what;
    const long canvasKiB = static_cast<long>((c.canvasWidth + 3) / 4 * 4 * 3L * c.canvasHeight / 1024);
    EXPECT_LE(measured.peakKiB, canvasKiB + kAllowanceKiB)
        << c.what << ": canvas " << canvasKiB << " KiB, peak " << measured.peakKiB << " KiB";
    // The output is complete: the header and every pixel row.
    wmark::test::Bitmap bitmap;
    EXPECT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(dir / "out.dib"), &bitmap)) << c.what;
  }
}

}  // namespace
