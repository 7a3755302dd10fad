// How large the bitmap sections may be: three quarters of the least headroom
// the machine reports, whichever source reports it, and under an
// address-space limit what is left once the fonts have their room.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/portable/public/extensions.h"

namespace {

using wmark::portable::BitmapByteLimit;
using wmark::portable::MemoryFigures;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kFontRoom = wmark::portable::kAddressSpaceForFonts;

TEST(BitmapByteLimit, FollowsTheLeastHeadroom) {
  struct Case {
    const char* what;
    MemoryFigures figures;  // available; group limit, usage; address limit, mapped; physical
    std::uint64_t limit;
  };
  constexpr std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"available memory alone", {20 * GiB, none, none, none, none, none}, 15 * GiB},
      {"a control group below it", {20 * GiB, 8 * GiB, 4 * GiB, none, none, none}, 3 * GiB},
      {"a control group that is full", {20 * GiB, 8 * GiB, 9 * GiB, none, none, none}, 0},
      {"a group limit written as a huge number", {4 * GiB, ~std::uint64_t{0} >> 1, none, none, none, none}, 3 * GiB},
      {"an address-space limit, less the fonts' room", {20 * GiB, none, none, 2 * GiB, GiB, none},
       (GiB - kFontRoom) / 4 * 3},
      {"an address space that the fonts fill", {20 * GiB, none, none, GiB + kFontRoom / 2, GiB, none}, 0},
      {"only the machine's size", {none, none, none, none, none, 16 * GiB}, 6 * GiB},
      {"nothing known", {none, none, none, none, none, none}, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(BitmapByteLimit(c.figures), c.limit) << c.what;
}

// Under an address-space limit the fonts load before anything large is made,
// and without room for them nothing is: no configuration, no bitmap.
TEST(BitmapByteLimit, AnAddressSpaceLimitPlansTheFontsFirst) {
  struct Case {
    const char* what;
    MemoryFigures figures;
    bool addressLimited;
    bool fontsFit;
    std::uint64_t bitmapBytes;
  };
  constexpr std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"no address-space limit", {20 * GiB, none, none, none, none, none}, false, true, 15 * GiB},
      {"room for fonts and bitmaps", {20 * GiB, none, none, 512 * MiB, 12 * MiB, none}, true, true,
       (500 * MiB - kFontRoom) / 4 * 3},
      {"room for the fonts alone", {20 * GiB, none, none, kFontRoom + 12 * MiB, 12 * MiB, none}, true, true, 0},
      {"no room for the fonts", {20 * GiB, none, none, kFontRoom + 11 * MiB, 12 * MiB, none}, true, false, 0},
      {"a limit below what is mapped", {20 * GiB, none, none, 8 * MiB, 12 * MiB, none}, true, false, 0},
  };
  for (const Case& c : cases) {
    const wmark::portable::MemoryPlan plan = wmark::portable::PlanMemory(c.figures);
    EXPECT_EQ(plan.addressLimited, c.addressLimited) << c.what;
    EXPECT_EQ(plan.fontsFit, c.fontsFit) << c.what;
    EXPECT_EQ(plan.bitmapBytes, c.bitmapBytes) << c.what;
  }
}

TEST(BitmapByteLimit, ThisMachineReportsItsMemory) {
  const MemoryFigures figures = wmark::portable::ReadMemoryFigures();
  ASSERT_TRUE(figures.availableBytes || figures.physicalBytes);
  const std::uint64_t limit = BitmapByteLimit(figures);
  EXPECT_GT(limit, 0u);
  EXPECT_LT(limit, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
