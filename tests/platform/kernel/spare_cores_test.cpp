// How many cores are spare for work spread over helper threads, read from
// the system's count of runnable threads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/portable/kernel/helper_thread.h"

namespace {

using wmark::portable::SpareCoresIn;

TEST(SpareCores, TheRunnableCountLessTheCores) {
  struct Case {
    std::string_view loadavg;
    unsigned cores;
    unsigned spare;
  };
  const Case cases[] = {
      {"0.52 0.58 0.59 1/467 12345\n", 16, 15},   // only the reader runs
      {"12.00 9.50 7.25 5/300 999\n", 16, 11},
      {"15.00 15.00 15.00 16/300 999\n", 16, 0},  // every core taken
      {"40.65 24.64 13.79 33/391 28901\n", 15, 0},
      {"0.00 0.00 0.00 0/10 1\n", 4, 4},
      {"1.00 1.00 1.00 4294967297/10 1\n", 8, 0},  // more runnable than fit in 32 bits
      // Not of the form: the work is spread as if the machine were idle.
      {"", 8, 8},
      {"0.52 0.58 0.59\n", 8, 8},
      {"0.52 0.58 0.59 x/467 1\n", 8, 8},
      {"0.52 0.58 0.59 3 467 1\n", 8, 8},
      {"0.52  0.58 0.59 3/467 1\n", 8, 8},
      {"0.52 0.58 0.59 1234567890123456789/467 1\n", 8, 8},  // past any count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loadavg));
    EXPECT_EQ(SpareCoresIn(c.loadavg, c.cores), c.spare);
  }
}

}  // namespace
