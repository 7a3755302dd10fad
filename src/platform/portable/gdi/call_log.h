// A record of the drawing calls, for the tests and the benchmarks that check
// positions and order. Each entry is one line: the call's name and its
// arguments, each after a blank, a point as x,y:
//   "TextOutW 0 277 12", "Polygon 982,1557 1418,1557 1418,1743 982,1743",
//   "Ellipse 982 1432 1418 1868", "CreatePen 0 17 255", "BitBlt 0 0 1004 1000 777 777".
// The system's own code never includes this file.
#pragma once

#include <concepts>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

void EnableCallLog(bool on);
// Whether the log is on: read by every drawing call, a tiled pattern's
// millions of copies among them, so read in place.
extern bool gCallLogOn;
[[nodiscard]] inline bool CallLogEnabled() { return gCallLogOn; }
void LogCall(std::string line);
[[nodiscard]] std::vector<std::string> TakeCallLog();

// One argument of a logged call, after a blank.
template <std::integral Number>
void AppendCallArgument(std::string& line, Number value) {
  line += ' ';
  line += std::to_string(value);
}
inline void AppendCallArgument(std::string& line, std::span<const POINT> points) {
  for (const POINT& point : points) {
    line += ' ';
    line += std::to_string(point.x);
    line += ',';
    line += std::to_string(point.y);
  }
}

// Logs the call `name` with its arguments when the log is on; the line is
// made only then, and the calling thread pays a test of the flag otherwise.
template <class... Arguments>
[[gnu::noinline]] void LogCallLine(const char* name, const Arguments&... arguments) {
  std::string line = name;
  (AppendCallArgument(line, arguments), ...);
  LogCall(std::move(line));
}
template <class... Arguments>
inline void LogCall(const char* name, const Arguments&... arguments) {
  if (CallLogEnabled()) [[unlikely]] LogCallLine(name, arguments...);
}

}  // namespace wmark::portable
