// The record as the manual page documents it: every offset below is typed
// from the page's table, and the bytes are put there one by one. The
// fixtures, the tools and the Wine scripts all take their offsets from the
// code's field table, so only a record built this way notices two fields of
// that table swapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "job/watermark_job.h"
#include "platform/platform.h"
#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

void Put8(WatermarkJob* job, std::size_t at, std::uint32_t v) { job->bytes[at] = static_cast<BYTE>(v); }
void Put16(WatermarkJob* job, std::size_t at, std::uint32_t v) {
  job->bytes[at] = static_cast<BYTE>(v & 0xFF);
  job->bytes[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
}
void Put32(WatermarkJob* job, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) job->bytes[at + i] = static_cast<BYTE>((v >> (8 * i)) & 0xFF);
}
void PutUnits(WatermarkJob* job, std::size_t at, const std::u16string& units) {
  for (std::size_t i = 0; i < units.size(); ++i) Put16(job, at + 2 * i, units[i]);
}
std::int32_t Get32(const WatermarkJob& job, std::size_t at) {
  return static_cast<std::int32_t>(job.bytes[at] | (job.bytes[at + 1] << 8) | (job.bytes[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(job.bytes[at + 3]) << 24));
}
std::int16_t Get16(const WatermarkJob& job, std::size_t at) {
  return static_cast<std::int16_t>(job.bytes[at] | (job.bytes[at + 1] << 8));
}

// A job of A4 at 300 dpi, every field a value no other field holds.
WatermarkJob DocumentedJob() {
  WatermarkJob job{};
  Put8(&job, 1468, 2);              // orientation
  Put32(&job, 1480, 300);           // resolution
  Put8(&job, 1504, 0xC3);           // scalingMode, -61 as a signed byte
  Put32(&job, 1988, 0x00110022);    // extentPair1
  Put16(&job, 1992, 2480);          // pageWidth
  Put16(&job, 1994, 3508);          // pageHeight
  Put32(&job, 1996, 0x00330044);    // extentPair3
  Put16(&job, 2000, 1001);          // canvasWidth
  Put16(&job, 2002, 1000);          // canvasHeight
  Put32(&job, 2004, 0x00550066);    // extentPair5
  Put32(&job, 2008, 0x00770088);    // extentPair6
  Put32(&job, 2020, 73);            // scalePercent
  Put16(&job, 2096, 36);            // fontSize
  Put16(&job, 2098, 30);            // angle
  Put32(&job, 2100, 0x00306090);    // textColor
  Put32(&job, 2104, 0xFFFFFFF9);    // offsetX, -7
  Put32(&job, 2108, 11);            // offsetY
  PutUnits(&job, 2112, u"Fq7");     // text
  PutUnits(&job, 2240, u"DejaVu Sans");  // faceName
  Put32(&job, 2496, 700);           // fontWeight
  Put8(&job, 2500, 1);              // italic
  Put8(&job, 2501, 128);            // charSet
  Put16(&job, 2572, 0xFFFE);        // placement, -2
  Put16(&job, 2574, 3);             // frameStyle
  return job;
}

TEST(DocumentedRecordLayout, EveryFieldIsReadAtItsDocumentedOffset) {
  const WatermarkJob job = DocumentedJob();
  EXPECT_EQ(JobOrientation(&job), 2);
  EXPECT_EQ(JobResolution(&job), 300);
  EXPECT_EQ(JobScalingMode(&job), -61);
  EXPECT_EQ(JobPageWidth(&job), 2480);
  EXPECT_EQ(JobPageHeight(&job), 3508);
  EXPECT_EQ(JobCanvasWidth(&job), 1001);
  EXPECT_EQ(JobCanvasHeight(&job), 1000);
  EXPECT_EQ(JobScalePercent(&job), 73u);
  EXPECT_EQ(JobFontSize(&job), 36);
  EXPECT_EQ(JobStoredAngle(&job), 30);
  EXPECT_EQ(JobTextColor(&job), 0x00306090u);
  EXPECT_EQ(JobOffsetX(&job), -7);
  EXPECT_EQ(JobOffsetY(&job), 11);
  EXPECT_EQ(JobFontWeight(&job), 700);
  EXPECT_EQ(JobItalic(&job), 1);
  EXPECT_EQ(JobCharSet(&job), 128);
  EXPECT_EQ(JobPlacement(&job), -2);
  EXPECT_EQ(JobFrameStyle(&job), 3);
  WCHAR text[64];
  ASSERT_EQ(JobText(&job, text), 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), 3), u"Fq7");
  WCHAR face[LF_FACESIZE];
  JobFaceName(&job, face);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(face)), u"DejaVu Sans");
}

TEST(DocumentedRecordLayout, TheQuarterTurnSwapsTheSixDocumentedPairs) {
  WatermarkJob job = DocumentedJob();
  Put8(&job, 1468, 3);
  SwapQuarterTurnExtents(&job);
  const std::uint32_t swapped[6] = {0x00220011, (2480u << 16) | 3508u, 0x00440033,
                                    (1001u << 16) | 1000u, 0x00660055, 0x00880077};
  for (std::size_t pair = 0; pair < 6; ++pair) {
    EXPECT_EQ(static_cast<std::uint32_t>(Get32(job, 1988 + 4 * pair)), swapped[pair]) << "pair " << pair + 1;
  }
}

TEST(DocumentedRecordLayout, TheLayoutLeavesItsValuesAtTheDocumentedOffsets) {
  // The worked example: 36 pt at 300 dpi, angle 30, a text 1000 pixels long
  // on a page of 2480 x 3508: textOrigin (757, 1918), tileStep (952, 550),
  // rowStep (75, 129) for the tiled placement.
  WatermarkJob job = DocumentedJob();
  Put8(&job, 1504, 0);       // unscaled
  Put32(&job, 2104, 0);      // no offsets
  Put32(&job, 2108, 0);
  Put16(&job, 2572, 7);      // tiled
  HDC dc = CreateCompatibleDC(nullptr);
  LayoutWatermark(&job, dc, 1000);
  DeleteDC(dc);
  EXPECT_EQ(Get16(job, 2624), 757);
  EXPECT_EQ(Get16(job, 2626), 1918);
  EXPECT_EQ(Get32(job, 2760), 75);
  EXPECT_EQ(Get32(job, 2764), 129);
  EXPECT_EQ(Get32(job, 2768), 952);
  EXPECT_EQ(Get32(job, 2772), 550);
}

TEST(DocumentedRecordLayout, WmarkRendersTheDocumentedRecord) {
  // Quarter-turned: the output is as wide as the stored canvas height
  // (1000) and as high as its width (1001).
  WatermarkJob job = DocumentedJob();
  Put8(&job, 1468, 1);
  Put16(&job, 2572, 3);
  const std::filesystem::path dir = wmark::test::FreshDir("documented");
  wmark::test::WriteJob(dir / "job", job);
  ASSERT_EQ(wmark::test::RunWmark({(dir / "job").string(), (dir / "out.dib").string()}), 0);
  wmark::test::Bitmap bitmap;
  ASSERT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(dir / "out.dib"), &bitmap));
  EXPECT_EQ(bitmap.width, 1000);
  EXPECT_EQ(bitmap.height, 1001);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.dib"), 40u + 1000u * 1001u * 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
