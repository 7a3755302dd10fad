// The outputs of a table of tiled records, held as hashes of their pixels:
// every quadrant and the angles at its borders, pages larger and smaller
// than the canvas, scaled cover extents, quarter-turned pages, a 2-pixel
// font, a 64-character text and a huge font. The way the pattern is drawn
// may change; where each copy lands and how overlapping copies blend may
// not, and any pixel that moves changes a hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

// FNV-1a over the extent and the pixel rows.
std::uint64_t HashOutput(const wmark::test::Bitmap& bitmap) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (int v : {bitmap.width, bitmap.height}) {
    for (int i = 0; i < 4; ++i) add(static_cast<std::uint8_t>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF));
  }
  for (std::uint8_t byte : bitmap.pixels) add(byte);
  return hash;
}

// A 400 x 300 canvas on a 600 x 450 page, a 12-point text at 300 dpi (50
// pixels high) in a colour whose channels differ, so that every blend shows.
WatermarkJob TiledJob(int angle) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, 400, 300);
  wmark::test::SetPage(&job, 600, 450);
  wmark::test::SetText(&job, u"Fq7 Wgj\u00c9");
  SetJobU16(&job, kJob_fontSize, 12);
  SetJobI16(&job, kJob_angle, static_cast<std::int16_t>(angle));
  SetJobI16(&job, kJob_placement, 7);
  return job;
}

struct Case {
  const char* name;
  std::function<void(WatermarkJob*)> change;  // applied to TiledJob(angle)
  int angle;
  std::uint64_t hash;
};

const Case kCases[] = {
    // Every quadrant, and the angles on either side of its borders.
    {"angle 0", nullptr, 0, 0x6a55fda689feb87e},
    {"angle 1", nullptr, 1, 0x8e59a78d0941d3a6},
    {"angle 30", nullptr, 30, 0xb6489c71d8879f72},
    {"angle 45", nullptr, 45, 0x19f3178850301edc},
    {"angle 89", nullptr, 89, 0xeb96bf6b0e477671},
    {"angle 90", nullptr, 90, 0xb218904cdb3056f0},
    {"angle 91", nullptr, 91, 0x6e9ec419ad7d25fe},
    {"angle 135", nullptr, 135, 0xa9f3e6553d047d18},
    {"angle 179", nullptr, 179, 0xd14a809ca73c9cc2},
    {"angle 180", nullptr, 180, 0xb1283e1d0110f781},
    {"angle -1", nullptr, -1, 0xdd9bf77df8b0c91e},
    {"angle -45", nullptr, -45, 0x2aec1c71006ed4a3},
    {"angle -89", nullptr, -89, 0x9bd2f6307320156e},
    {"angle -90", nullptr, -90, 0x320a1063b69e54d1},
    {"angle -91", nullptr, -91, 0xe57d7722fc77a10c},
    {"angle -135", nullptr, -135, 0x8e258fb6e1440035},
    {"angle -179", nullptr, -179, 0xbda9e578a70549fc},
    {"angle -180", nullptr, -180, 0xb1283e1d0110f781},
    // The page smaller than the canvas: the sweeps stop short of its edges.
    {"small page 30", [](WatermarkJob* job) { wmark::test::SetPage(job, 200, 150); }, 30, 0x0aae09851af4d4dc},
    {"small page -135", [](WatermarkJob* job) { wmark::test::SetPage(job, 200, 150); }, -135, 0x7f3fca33f741e34f},
    // Scaled cover extents: half, two and a half times, and a vast one.
    {"scaled 50%",
     [](WatermarkJob* job) {
       job->bytes[kJob_scalingMode] = 2;
       SetJobU32(job, kJob_scalePercent, 50);
     },
     30, 0x7bc0ec556e1afe62},
    {"scaled 250%",
     [](WatermarkJob* job) {
       job->bytes[kJob_scalingMode] = 2;
       SetJobU32(job, kJob_scalePercent, 250);
     },
     120, 0xba30ded0e7452f36},
    {"scaled 65536%",
     [](WatermarkJob* job) {
       wmark::test::SetPage(job, 32767, 32767);
       job->bytes[kJob_scalingMode] = 2;
       SetJobU32(job, kJob_scalePercent, 65536);
     },
     -60, 0xa78b5667e20e63d4},
    {"scaling mode 200",
     [](WatermarkJob* job) {
       job->bytes[kJob_scalingMode] = 200;
       SetJobU32(job, kJob_scalePercent, 50);
     },
     30, 0xb6489c71d8879f72},
    // Quarter-turned pages: canvas and page extents swapped.
    {"orientation 1", [](WatermarkJob* job) { job->bytes[kJob_orientation] = 1; }, 30, 0x99b41bbb0e09e39c},
    {"orientation 3", [](WatermarkJob* job) { job->bytes[kJob_orientation] = 3; }, -150, 0x8ea0d9bfd74f67f5},
    // A 2-pixel font (1 point at 144 dpi): a dense pattern of tiny copies.
    {"2-pixel font",
     [](WatermarkJob* job) {
       SetJobU16(job, kJob_fontSize, 1);
       SetJobI32(job, kJob_resolution, 144);
     },
     30, 0xe97a0c5e41c95ee1},
    // The longest text a record holds.
    {"64 characters",
     [](WatermarkJob* job) {
       wmark::test::SetText(job, u"CONFIDENTIAL draft 0123456789 WgjQ \u00c9\u00c5 abcdefghijklmnopqrstuvwxyz");
     },
     30, 0xad9b70348b390ab5},
    // A text shorter than a pixel along x: rows that only move along y.
    {"short text at 89", [](WatermarkJob* job) { wmark::test::SetText(job, u"i"); }, 89, 0x486681630a0022a4},
    // A huge font: copies far larger than the canvas, most of each outside it.
    {"huge font 45", [](WatermarkJob* job) { SetJobU16(job, kJob_fontSize, 600); }, 45, 0x11b55132440fa2c1},
    {"huge font -120", [](WatermarkJob* job) { SetJobU16(job, kJob_fontSize, 400); }, -120, 0x1f75e6665380682d},
    // Glyphs too large to keep, rendered for each drawing, on canvases of
    // several megabytes.
    {"huge font, wide canvas",
     [](WatermarkJob* job) {
       wmark::test::SetCanvas(job, 1600, 1200);
       wmark::test::SetPage(job, 1600, 1200);
       SetJobU16(job, kJob_fontSize, 300);
     },
     30, 0x67b0da4be676d3e9},
    {"huge font, tall canvas",
     [](WatermarkJob* job) {
       wmark::test::SetCanvas(job, 700, 2600);
       wmark::test::SetPage(job, 900, 2800);
       SetJobU16(job, kJob_fontSize, 500);
     },
     -100, 0x2cbd27d9cc279dae},
    // A whole A4 page at 300 dpi, as the benchmarks draw it.
    {"A4 30",
     [](WatermarkJob* job) {
       wmark::test::SetCanvas(job, 2480, 3508);
       wmark::test::SetPage(job, 2480, 3508);
       SetJobU16(job, kJob_fontSize, 36);
     },
     30, 0x5daed77dd49c0103},
};

TEST(TiledOutputs, EachRecordGivesTheSamePixels) {
  for (const Case& c : kCases) {
    WatermarkJob job = TiledJob(c.angle);
    if (c.change) c.change(&job);
    const wmark::test::Bitmap bitmap = wmark::test::RenderInProcess(&job);
    ASSERT_GT(bitmap.width, 0) << c.name;
    char printed[32];
    std::snprintf(printed, sizeof printed, "0x%016llx", static_cast<unsigned long long>(HashOutput(bitmap)));
    EXPECT_EQ(HashOutput(bitmap), c.hash) << c.name << ": " << printed;
  }
}

}  // namespace
