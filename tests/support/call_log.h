// Reading the portable layer's drawing-call log in tests.
#pragma once

#include <string>
#include <vector>

#include "platform/portable/win32_subset.h"

// Positions compare by value (found by lookup in POINT's own namespace).
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

namespace wmark::test {

// Lines of the log that start with the call's name.
std::vector<std::string> CallsNamed(const std::vector<std::string>& log, const std::string& name);

// The positions of the logged TextOutW calls, in order.
std::vector<POINT> TextOutPositions(const std::vector<std::string>& log);

}  // namespace wmark::test
