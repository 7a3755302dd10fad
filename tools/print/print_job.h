// What the print system tells a filter about the job: the arguments
// (job-id user title copies options [file]) and the environment cupsd sets
// (PRINTER, CLASS, PPD, CONTENT_TYPE), and the printer's resolution taken
// from them.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wmark::print {

// A job this filter cannot watermark; the message is the ERROR line's text.
class FilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Option names compare as the print system compares them, without regard
// to case: cupsd passes "Wmark=NAME" on as the job spelt it, and every other
// filter reads it as "wmark".
struct OptionNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
[[nodiscard]] bool SameOptionName(std::string_view a, std::string_view b);

struct PrintJob {
  std::string jobId;
  std::string user;
  std::string title;
  // The job's options, as cupsd passes them: the job's own, with the
  // queue's defaults (lpadmin -o NAME-default=VALUE) for those it left out,
  // and then the defaults of the PPD's wmark, wmark-pages and wmark-layer.
  std::map<std::string, std::string, OptionNameLess> options;
  // The document, or standard input when the job gives no file.
  std::optional<std::string> file;
  std::string queue;       // PRINTER
  std::string queueClass;  // CLASS: the class the job was sent to, if any
  std::string ppdPath;  // PPD; empty for a queue without one
  // CONTENT_TYPE: the type of the document as the job came, before any
  // filter; empty when not run by the print system.
  std::string contentType;
};

// Throws FilterError for a command line that is not a filter's.
[[nodiscard]] PrintJob PrintJobFromArguments(int argc, char** argv);

// Dots per inch of one printer dot: the job's Resolution option (on a queue
// with a PPD, only one of the PPD's Resolution choices), else the PPD's
// *DefaultResolution, else 300. "600dpi", "600x1200dpi" (the first figure,
// across the page) and "236dpcm" are read; a value that is none of them, or
// one the printer does not offer, is passed over for the next source, and
// `note` says so.
struct PrinterResolution {
  int dpi = 300;
  std::string source;  // "job option Resolution", "PPD", "default"
  std::string note;
};
[[nodiscard]] PrinterResolution ResolutionOf(const PrintJob& job);

// "600dpi" and the like as dots per inch; nullopt for anything else.
[[nodiscard]] std::optional<int> DotsPerInch(const std::string& value);

}  // namespace wmark::print
