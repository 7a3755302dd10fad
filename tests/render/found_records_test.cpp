// Records the fuzzer found that once aborted, ran out of memory or ran for
// minutes (fuzz/regressions): each renders, folded and under the bitmap
// ceiling as the fuzzer ran it, to a complete output or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "fuzz/record_limits.h"
#include "platform/portable/extensions.h"
#include "platform/portable/posix_entry.h"
#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

TEST(FoundRecords, EachRendersOrGivesNoBitmap) {
  wmark::portable::SetBitmapByteCeiling(wmark::fuzz::kBitmapCeilingBytes);
  int records = 0;
  for (const auto& entry : std::filesystem::directory_iterator(WMARK_FUZZ_REGRESSIONS)) {
    const std::vector<std::uint8_t> bytes = wmark::test::ReadBytes(entry.path());
    ASSERT_EQ(bytes.size(), sizeof(WatermarkJob::bytes)) << entry.path();
    WatermarkJob job{};
    std::copy(bytes.begin(), bytes.end(), job.bytes);
    wmark::fuzz::FoldCanvasExtents(&job);
    const std::filesystem::path out = wmark::test::FreshDir("found") / "out.dib";
    const std::u16string path = wmark::portable::Utf16FromPathBytes(out.string());
    RenderWatermark(&job, reinterpret_cast<LPCWSTR>(path.c_str()));
    if (std::filesystem::exists(out)) {
      wmark::test::Bitmap bitmap;
      EXPECT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(out), &bitmap)) << entry.path();
    }
    ++records;
  }
  wmark::portable::SetBitmapByteCeiling(0);
  EXPECT_GT(records, 0);
}

}  // namespace
