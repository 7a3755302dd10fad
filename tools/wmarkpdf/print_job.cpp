#include "wmarkpdf/print_job.h"

#include <cups/cups.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace wmark::print {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Takes a number off the front of `text`, which stays untouched on failure. A minus sign is
// accepted, so callers check the range; a value too big for int gives nullopt.
std::optional<int> LeadingNumber(std::string_view& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// The value of the PPD's *DefaultResolution line, or empty.
std::string PpdDefaultResolution(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  constexpr std::string_view kKey = "*DefaultResolution:";
  while (std::getline(in, line)) {
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : value.substr(first, last - first + 1);
  }
  return "";
}

}  // namespace

PrintJob PrintJobFromArguments(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    throw FilterError("usage: wmarkpdf job-id user title copies options [file] (run by the print system)");
  }
  PrintJob job;
  job.jobId = argv[1];
  job.user = argv[2];
  job.title = argv[3];
  cups_option_t* options = nullptr;
  const int count = cupsParseOptions(argv[5], 0, &options);
  for (int i = 0; i < count; ++i) job.options[options[i].name] = options[i].value;
  cupsFreeOptions(count, options);
  if (argc == 7) job.file = argv[6];
  job.queue = Environment("PRINTER");
  job.ppdPath = Environment("PPD");
  return job;
}

std::optional<int> DotsPerInch(const std::string& value) {
  std::string_view text = value;
  const std::optional<int> across = LeadingNumber(text);
  if (!across || *across <= 0) return std::nullopt;
  if (text.starts_with('x')) {
    text.remove_prefix(1);
    const std::optional<int> down = LeadingNumber(text);
    if (!down || *down <= 0) return std::nullopt;
  }
  // The unit must be all that is left, in lower case: "600x1200dpi" leaves "dpi" and gives 600,
  // while "600dpi2" is refused.
  if (text == "dpi") return *across;
  // Rounded to the nearest whole dot per inch.
  if (text == "dpcm") return static_cast<int>((static_cast<long>(*across) * 254 + 50) / 100);
  return std::nullopt;
}

PrinterResolution ResolutionOf(const PrintJob& job) {
  PrinterResolution resolution;
  if (auto option = job.options.find("Resolution"); option != job.options.end()) {
    if (const std::optional<int> dpi = DotsPerInch(option->second)) return {*dpi, "job option Resolution", ""};
    resolution.note = "Resolution=" + option->second + " is not a resolution; ";
  }
  if (!job.ppdPath.empty()) {
    const std::string value = PpdDefaultResolution(job.ppdPath);
    if (const std::optional<int> dpi = DotsPerInch(value)) return {*dpi, "PPD", resolution.note};
    if (!value.empty()) resolution.note += "the PPD's DefaultResolution " + value + " is not a resolution; ";
  }
  resolution.source = "default";
  if (!resolution.note.empty()) resolution.note += "300 dpi it is";
  return resolution;
}

}  // namespace wmark::print
