// The named arithmetic at its edge values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/exact_arithmetic.h"

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// 65536 x 65536 is 2^32, whose low 32 bits are 0. -60000 / 72 is -833.33, which rounding down
// would make -834. Negating the minimum gives 2^31, which does not fit and wraps back to the
// minimum.
TEST(ExactArithmetic, ProductsWrapAndDivisionsTruncateTowardZero) {
  EXPECT_EQ(Mul32(65536, 65536), 0);
  EXPECT_EQ(Mul32(kMax, 2), -2);
  EXPECT_EQ(Mul32(4000, 600), 2400000);
  EXPECT_EQ(Add32(kMax, 1), kMin);
  EXPECT_EQ(Sub32(kMin, 1), kMax);
  EXPECT_EQ(Div32(-60000, 72), -833);
  EXPECT_EQ(Div32(-7777, 10), -777);
  EXPECT_EQ(Div32(kMin, -1), kMin);
}

// 40000 has bit 15 set, so it reads as 40000 - 65536 = -25536.
TEST(ExactArithmetic, LowSixteenBitsReadSigned) {
  EXPECT_EQ(Lo16(40000), -25536);
  EXPECT_EQ(Lo16(33333), -32203);
  EXPECT_EQ(Lo16(-1), -1);
  EXPECT_EQ(Lo16(65536 + 7), 7);
  EXPECT_EQ(Lo16(kMin), 0);
}

// The range applies after the fraction is dropped: 2147483647.9 still fits, 2147483648.0 does not.
TEST(ExactArithmetic, TruncationGivesIntMinOutOfRange) {
  EXPECT_EQ(TruncToInt32(-18.75), -18);
  EXPECT_EQ(TruncToInt32(129.90375), 129);
  EXPECT_EQ(TruncToInt32(-0.0), 0);
  EXPECT_EQ(TruncToInt32(2147483647.9), kMax);
  EXPECT_EQ(TruncToInt32(-2147483648.9), kMin);
  EXPECT_EQ(TruncToInt32(2147483648.0), kMin);
  EXPECT_EQ(TruncToInt32(-1e300), kMin);
  EXPECT_EQ(TruncToInt32(std::nan("")), kMin);
}

}  // namespace
