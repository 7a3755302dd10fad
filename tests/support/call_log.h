// Reading the portable layer's drawing-call log in tests.
#pragma once

#include <string>
#include <vector>

#include "platform/portable/win32_subset.h"

namespace wmark::test {

// Lines of the log that start with the call's name.
std::vector<std::string> CallsNamed(const std::vector<std::string>& log, const std::string& name);

// The positions of the logged TextOutW calls, in order.
std::vector<POINT> TextOutPositions(const std::vector<std::string>& log);

}  // namespace wmark::test
