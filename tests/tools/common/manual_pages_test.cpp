// The manual pages against the tables they document: wmark(1)'s table of the
// record against kJobFields, wmark-job(1)'s list of description fields
// against DescriptionFields(). A field added, moved, retyped or renamed in
// the code without the page fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "job/watermark_job.h"
#include "record/job_json.h"

namespace {

std::vector<std::string> PageLines(const char* page) {
  std::ifstream in(std::string(WMARK_SOURCE_DIR) + "/docs/man/" + page);
  EXPECT_TRUE(in) << page;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// scdoc escapes: "\_" is a literal underscore.
std::string Unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    plain.push_back(text[i]);
  }
  return plain;
}

// "*name* (default ...; record field(s) a, b)" -> "name -> a, b"; empty for
// any other line.
std::string DescriptionEntry(std::string_view line) {
  constexpr std::string_view kRecord = "; record field";
  const std::size_t nameEnd = line.find("* (default ");
  const std::size_t record = line.rfind(kRecord);
  if (!line.starts_with('*') || !line.ends_with(')') || nameEnd == line.npos || record == line.npos) return "";
  const std::size_t fieldsStart = record + kRecord.size();
  std::string_view fields = line.substr(fieldsStart, line.size() - 1 - fieldsStart);
  if (fields.starts_with('s')) fields.remove_prefix(1);
  if (!fields.starts_with(' ')) return "";
  fields.remove_prefix(1);
  return Unescaped(line.substr(1, nameEnd - 1)) + " -> " + std::string(fields);
}

std::string TypeInPage(const JobField& field) {
  switch (field.type) {
    case JobFieldType::U8: return "8-bit unsigned";
    case JobFieldType::I8: return "8-bit signed";
    case JobFieldType::U16: return "16-bit unsigned";
    case JobFieldType::I16: return "16-bit signed";
    case JobFieldType::U32: return "32-bit unsigned";
    case JobFieldType::I32: return "32-bit signed";
    case JobFieldType::PAIR16: return "2 x 16-bit";
    case JobFieldType::PAIR32: return "2 x 32-bit signed";
    case JobFieldType::UTF16: return std::to_string(field.count) + " UTF-16 units";
  }
  return "?";
}

// Rows of the table whose header row starts with "*Offset*": offset, type
// and field name, each row "| offset", ": type", ": *name*", ": meaning".
std::vector<std::string> RecordTableRows(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> rows;
  bool inTable = false;
  for (const std::string& line : lines) {
    if (line.starts_with("[[ *Offset*")) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.empty()) break;
    const std::string cell = line.size() > 3 ? line.substr(3) : "";
    if (line[0] == '|') rows.emplace_back();
    if ((line[0] == '|' || line[0] == ':') && !rows.empty()) rows.back().push_back(cell);
  }
  std::vector<std::string> shown;
  for (const auto& row : rows) {
    EXPECT_EQ(row.size(), 4u) << (row.empty() ? "" : row[0]);
    if (row.size() < 3) continue;
    shown.push_back(row[0] + " " + row[1] + " " + row[2]);
  }
  return shown;
}

TEST(ManualPages, RecordTableOfWmarkIsTheFieldTable) {
  std::vector<std::string> expected;
  for (const JobField& field : kJobFields) {
    expected.push_back(std::to_string(field.offset) + " " + TypeInPage(field) + " *" + field.name + "*");
  }
  EXPECT_EQ(RecordTableRows(PageLines("wmark.1.scd")), expected);
}

TEST(ManualPages, DescriptionFieldsOfWmarkJobAreTheToolsFields) {
  std::vector<std::string> shown;
  for (const std::string& line : PageLines("wmark-job.1.scd")) {
    if (std::string entry = DescriptionEntry(line); !entry.empty()) shown.push_back(entry);
  }
  std::vector<std::string> expected;
  for (const auto& field : wmark::job_tool::DescriptionFields()) {
    expected.push_back(std::string(field.name) + " -> " + field.recordFields);
  }
  EXPECT_EQ(shown, expected);
}

}  // namespace
