// How large a bitmap section may be: three quarters of the least headroom
// the machine reports, whichever source reports it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/portable/extensions.h"

namespace {

using wmark::portable::BitmapByteLimit;
using wmark::portable::MemoryFigures;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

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
      {"an address-space limit", {20 * GiB, none, none, 2 * GiB, GiB, none}, GiB / 4 * 3},
      {"only the machine's size", {none, none, none, none, none, 16 * GiB}, 6 * GiB},
      {"nothing known", {none, none, none, none, none, none}, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(BitmapByteLimit(c.figures), c.limit) << c.what;
}

TEST(BitmapByteLimit, ThisMachineReportsItsMemory) {
  const MemoryFigures figures = wmark::portable::ReadMemoryFigures();
  ASSERT_TRUE(figures.availableBytes || figures.physicalBytes);
  const std::uint64_t limit = BitmapByteLimit(figures);
  EXPECT_GT(limit, 0u);
  EXPECT_LT(limit, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
