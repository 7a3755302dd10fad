// Which pages of a document a watermark goes on: "all", "first", "last", or
// page numbers and ranges counted from 1 ("1-3,7", "2-": the second to the
// end). Words are read without regard to case, as the print system reads
// an option's choice. Kept free of C++20 so that the PDF stamp, built as
// C++17 under clang, takes it too.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wmark::job_tool {

class PageSelection {
 public:
  // Every page.
  PageSelection() = default;
  // Throws UsageError naming the text and what it may be.
  static PageSelection Parse(const std::string& text);

  // Page `page` (from 1) of a document of `count` pages.
  [[nodiscard]] bool Contains(int page, int count) const;
  [[nodiscard]] bool All() const { return all_; }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  bool all_ = true;
  bool first_ = false;
  bool last_ = false;
  std::vector<std::pair<int, int>> ranges_;  // inclusive; second INT_MAX: to the end
  std::string text_ = "all";
};

}  // namespace wmark::job_tool
