#include "print/print_job.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace wmark::print {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<int> LeadingNumber(std::string_view& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The PPD's *DefaultResolution and the choices of its Resolution option.
struct PpdResolutions {
  std::string defaultValue;
  std::vector<std::string> choices;
};

PpdResolutions ReadPpdResolutions(const std::string& path) {
  PpdResolutions found;
  std::ifstream in(path);
  std::string line;
  constexpr std::string_view kDefault = "*DefaultResolution:";
  constexpr std::string_view kChoice = "*Resolution ";
  while (std::getline(in, line)) {
    if (line.starts_with(kDefault)) found.defaultValue = Trimmed(line.substr(kDefault.size()));
    if (line.starts_with(kChoice)) {
      const std::string rest = line.substr(kChoice.size());
      found.choices.push_back(Trimmed(rest.substr(0, rest.find_first_of("/:"))));
    }
  }
  return found;
}
// The defaults of the PPD's Watermark group (wmark-job cups enable writes
// it; lpadmin -o wmark=NAME and the print system's web page set them). A
// filter is told the job's options and the queue's NAME-default ones, not
// the PPD's defaults.
void AddPpdDefaults(const std::string& path, std::map<std::string, std::string, OptionNameLess>& options) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* option : {"wmark", "wmark-pages", "wmark-layer"}) {
      const std::string keyword = std::string("*Default") + option + ":";
      if (line.starts_with(keyword)) options.emplace(option, Trimmed(line.substr(keyword.size())));
    }
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool OptionNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

bool SameOptionName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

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
  job.queueClass = Environment("CLASS");
  job.ppdPath = Environment("PPD");
  job.contentType = Environment("CONTENT_TYPE");
  if (!job.ppdPath.empty()) AddPpdDefaults(job.ppdPath, job.options);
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
  if (text == "dpi") return *across;
  // Rounded to the nearest whole dot per inch.
  if (text == "dpcm") return static_cast<int>((static_cast<long>(*across) * 254 + 50) / 100);
  return std::nullopt;
}

PrinterResolution ResolutionOf(const PrintJob& job) {
  PrinterResolution resolution;
  const auto option = job.options.find("Resolution");
  const PpdResolutions ppd = job.ppdPath.empty() ? PpdResolutions{} : ReadPpdResolutions(job.ppdPath);
  if (option != job.options.end()) {
    // With a PPD, only a resolution the printer offers: the job's option
    // must not make the queue's watermark coarser or larger than the
    // printer's dots.
    const bool offered = job.ppdPath.empty() || std::find(ppd.choices.begin(), ppd.choices.end(),
                                                          option->second) != ppd.choices.end();
    const std::optional<int> dpi = DotsPerInch(option->second);
    if (offered && dpi) return {*dpi, "job option Resolution", ""};
    resolution.note = "Resolution=" + option->second +
                      (dpi ? " is not one of the printer's resolutions; " : " is not a resolution; ");
  }
  if (const std::optional<int> dpi = DotsPerInch(ppd.defaultValue)) {
    if (!resolution.note.empty()) resolution.note += "the PPD's default " + ppd.defaultValue + " it is";
    return {*dpi, "PPD", resolution.note};
  }
  if (!ppd.defaultValue.empty()) resolution.note += "the PPD's DefaultResolution " + ppd.defaultValue + " is not a resolution; ";
  resolution.source = "default";
  if (!resolution.note.empty()) resolution.note += "300 dpi it is";
  return resolution;
}

}  // namespace wmark::print
