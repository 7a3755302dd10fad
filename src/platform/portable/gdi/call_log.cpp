// The drawing-call log of the portable layer (see call_log.h).
#include <utility>

#include "platform/portable/gdi/call_log.h"

namespace wmark::portable {
namespace {
struct CallLogState {
  bool on = false;
  std::vector<std::string> lines;
};
CallLogState& State() {
  static CallLogState state;
  return state;
}
}  // namespace

void EnableCallLog(bool on) {
  State().on = on;
  State().lines.clear();
}
bool CallLogEnabled() { return State().on; }
void LogCall(std::string line) {
  if (State().on) State().lines.push_back(std::move(line));
}
std::vector<std::string> TakeCallLog() { return std::exchange(State().lines, {}); }

}  // namespace wmark::portable
