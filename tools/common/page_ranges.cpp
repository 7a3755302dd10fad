#include "common/page_ranges.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

#include "common/errors.h"
#include "common/quoting.h"

namespace wmark::job_tool {
namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lowered;
}

// A page number 1..INT_MAX, the whole of `text`.
bool PageNumber(std::string_view text, int& number) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && number >= 1;
}

}  // namespace

PageSelection PageSelection::Parse(const std::string& text) {
  const auto refuse = [&] {
    throw UsageError("pages " + ShownValue(text) +
                     " is not all, first, last, or page numbers and ranges from 1 such as 1-3,7 or 2-");
  };
  PageSelection selection;
  selection.all_ = false;
  selection.text_ = text;
  std::string_view rest = text;
  if (rest.empty()) refuse();
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::string word = Lowered(item);
    if (word == "all") {
      selection.all_ = true;
    } else if (word == "first") {
      selection.first_ = true;
    } else if (word == "last") {
      selection.last_ = true;
    } else {
      const std::size_t dash = item.find('-');
      int from = 0;
      int to = 0;
      if (dash == std::string_view::npos) {
        if (!PageNumber(item, from)) refuse();
        to = from;
      } else {
        if (!PageNumber(item.substr(0, dash), from)) refuse();
        const std::string_view end = item.substr(dash + 1);
        if (end.empty()) {
          to = INT_MAX;
        } else if (!PageNumber(end, to) || to < from) {
          refuse();
        }
      }
      selection.ranges_.emplace_back(from, to);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return selection;
}

bool PageSelection::Contains(int page, int count) const {
  if (all_) return true;
  if (first_ && page == 1) return true;
  if (last_ && page == count) return true;
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [&](const std::pair<int, int>& range) { return page >= range.first && page <= range.second; });
}

}  // namespace wmark::job_tool
