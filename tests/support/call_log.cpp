/*
 * Picks one call's lines out of a drawing-call log and reads the coordinates that TextOutW lines
 * carry.
 */
#include "support/call_log.h"

#include <sstream>

namespace wmark::test {

std::vector<std::string> CallsNamed(const std::vector<std::string>& log, const std::string& name) {
  std::vector<std::string> calls;
  for (const std::string& line : log) {
    if (line.rfind(name + " ", 0) == 0 || line == name) calls.push_back(line);
  }
  return calls;
}

std::vector<POINT> TextOutPositions(const std::vector<std::string>& log) {
  std::vector<POINT> positions;
  for (const std::string& line : CallsNamed(log, "TextOutW")) {
    // Nine characters are the name and its space: "TextOutW 12 34" leaves "12 34", so x is 12 and
    // y is 34.
    std::istringstream in(line.substr(9));
    long x = 0;
    long y = 0;
    in >> x >> y;
    positions.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
  }
  return positions;
}

}  // namespace wmark::test
