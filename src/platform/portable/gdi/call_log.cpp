// The drawing-call log of the portable layer (see call_log.h).
#include <utility>

#include "platform/portable/gdi/call_log.h"

namespace wmark::portable {
namespace {
struct CallLogState {
  std::vector<std::string> lines;
};
CallLogState& State() {
  static CallLogState state;
  return state;
}
}  // namespace

bool gCallLogOn = false;

void EnableCallLog(bool on) {
  gCallLogOn = on;
  State().lines.clear();
}
void LogCall(std::string line) {
  if (gCallLogOn) State().lines.push_back(std::move(line));
}
std::vector<std::string> TakeCallLog() { return std::exchange(State().lines, {}); }

}  // namespace wmark::portable
