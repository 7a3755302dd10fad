// Records the fuzzer found that once aborted, ran out of memory or ran for
// minutes (fuzz/regressions): each renders, folded and under the bitmap
// ceiling as the fuzzer ran it, to the output its folded canvas asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz/record_limits.h"
#include "platform/portable/public/extensions.h"
#include "platform/portable/public/posix_entry.h"
#include "render/render_watermark.h"
#include "support/job_fixture.h"

namespace {

// Folded into -512..512, the stored canvas of 827 x 1169 becomes 314 x 143:
// rows of 316 pixels, 40 + 316 x 143 x 3 bytes.
constexpr std::uintmax_t kFoldedA4 = 40 + 316 * 143 * 3;

TEST(FoundRecords, EachGivesTheOutputItsFoldedCanvasAsksFor) {
  struct Case {
    const char* name;
    bool written;
    std::uintmax_t size;
    int width, height;
  };
  const Case cases[] = {
      {"7680-point-tiled.job", true, kFoldedA4, 316, 143},
      {"negative-page-width.job", true, kFoldedA4, 316, 143},
      {"pattern-of-26-gigabytes.job", true, kFoldedA4, 316, 143},
      {"tiled-16384-ppem-glyphs.job", true, kFoldedA4, 316, 143},
      {"vast-scale-percent.job", true, 40, 0, 0},  // a canvas of 0 x 0: the header alone
      {"wrapped-resolution-quadrant-3.job", true, kFoldedA4, 316, 143},
  };
  wmark::portable::SetBitmapByteCeiling(wmark::fuzz::kBitmapCeilingBytes);
  std::set<std::string> listed;
  for (const Case& c : cases) {
    listed.insert(c.name);
    const std::filesystem::path record = std::filesystem::path(WMARK_FUZZ_REGRESSIONS) / c.name;
    const std::vector<std::uint8_t> bytes = wmark::test::ReadBytes(record);
    ASSERT_EQ(bytes.size(), sizeof(WatermarkJob::bytes)) << c.name;
    WatermarkJob job{};
    std::copy(bytes.begin(), bytes.end(), job.bytes);
    wmark::fuzz::FoldCanvasExtents(&job);
    const std::filesystem::path out = wmark::test::FreshDir("found") / "out.dib";
    const std::u16string path = wmark::portable::Utf16FromPathBytes(out.string());
    RenderWatermark(&job, reinterpret_cast<LPCWSTR>(path.c_str()));
    ASSERT_EQ(std::filesystem::exists(out), c.written) << c.name;
    if (!c.written) continue;
    EXPECT_EQ(std::filesystem::file_size(out), c.size) << c.name;
    wmark::test::Bitmap bitmap;
    EXPECT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(out), &bitmap)) << c.name;
    EXPECT_EQ(bitmap.width, c.width) << c.name;
    EXPECT_EQ(bitmap.height, c.height) << c.name;
  }
  wmark::portable::SetBitmapByteCeiling(0);
  // A record kept without its expected outcome is a record nobody checks.
  for (const auto& entry : std::filesystem::directory_iterator(WMARK_FUZZ_REGRESSIONS)) {
    EXPECT_TRUE(listed.contains(entry.path().filename().string())) << entry.path() << " has no expected outcome here";
  }
}

}  // namespace
